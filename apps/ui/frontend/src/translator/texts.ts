// The translator's texts in the main window, merged into the main tables.

export const translatorTr: Record<string, string> = {
  "mt.listening": "Dinliyorum…",
  "mt.working": "Çeviriyorum…",
  "mt.meta.copied": "panoya kopyalandı",
  "mt.meta.spoken": "seslendirildi",
  "mt.err.unknown": "Çeviri yapılamadı.",
  "mt.card.hide": "Gizle",
};

export const translatorEn: Record<string, string> = {
  "mt.listening": "Listening…",
  "mt.working": "Translating…",
  "mt.meta.copied": "copied to the clipboard",
  "mt.meta.spoken": "spoken",
  "mt.err.unknown": "The translation didn't work.",
  "mt.card.hide": "Hide",
};
