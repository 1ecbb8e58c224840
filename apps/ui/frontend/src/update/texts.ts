// The update dialog's texts, merged into the main tables.

export const updateTr: Record<string, string> = {
  "upd.title": "Yeni sürüm hazır",
  "upd.body":
    "Güncelle'ye basınca iner, kurulur ve Tulmo yeni sürümüyle kendiliğinden açılır. Seslerin ve ayarların olduğu gibi kalır.",
  "upd.downloading": "İniyor: {got} / {total} MB",
  "upd.downloadingNoSize": "İniyor: {got} MB",
  "upd.installing": "Kuruluyor, Tulmo birazdan yeniden açılacak",
  "upd.size": "{size} MB",
  "upd.failed": "Olmadı: {error}",
  "upd.later": "Sonra",
  "upd.retry": "Yeniden dene",
  "upd.install": "Güncelle",
};

export const updateEn: Record<string, string> = {
  "upd.title": "A new version is ready",
  "upd.body":
    "Press Update: it downloads, installs and reopens Tulmo on the new version. Your sounds and settings stay as they are.",
  "upd.downloading": "Downloading: {got} / {total} MB",
  "upd.downloadingNoSize": "Downloading: {got} MB",
  "upd.installing": "Installing, Tulmo will reopen in a moment",
  "upd.size": "{size} MB",
  "upd.failed": "That didn't work: {error}",
  "upd.later": "Later",
  "upd.retry": "Try again",
  "upd.install": "Update",
};
