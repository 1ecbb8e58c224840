// The Turkish and English text tables, the Linux overrides and the text fold
// that searches use. Every text the screens show comes from here.

import { cloudEn, cloudTr } from "./cloud/texts";
import { doctorEn, doctorLinuxEn, doctorLinuxTr, doctorTr } from "./doctor/texts";
import { healthEn, healthLinuxEn, healthLinuxTr, healthTr } from "./wizard/health";
import { perfEn, perfTr } from "./perf/texts";
import { tourEn, tourTr } from "./tour/texts";
import { updateEn, updateTr } from "./update/texts";
import { linkEn, linkTr } from "./link/texts";
import { categoryEn, categoryTr } from "./library/categoryTexts";
import { recordEn, recordOnesEn, recordTr } from "./library/recordTexts";
import { editorEn, editorOnesEn, editorTr } from "./library/editorTexts";
import { translatorEn, translatorLinuxEn, translatorLinuxTr, translatorTr } from "./translator/texts";
import { voiceEn, voiceLinuxEn, voiceLinuxTr, voiceTr } from "./voice/texts";
import { shortcutsEn, shortcutsLinuxEn, shortcutsLinuxTr, shortcutsTr } from "./shortcuts/texts";
import { settingsEn, settingsLinuxEn, settingsLinuxTr, settingsTr } from "./settings/texts";
import { wizardEn, wizardLinuxEn, wizardLinuxTr, wizardTr } from "./wizard/texts";
import { cardEn, cardLinuxEn, cardLinuxTr, cardTr, menuEn, menuTr } from "./overlay/texts";

export type Lang = "tr" | "en";
export type Platform = "linux" | "windows";
export type Table = Readonly<Record<string, string>>;

export const tr: Table = {
  "app.name": "Tulmo",
  "app.loading": "Yükleniyor…",
  "tb.label": "Alt çubuk",
  "tb.silent": "Çalan ses yok",
  "tb.stop": "Durdur",
  "tb.target.both": "İkisi",
  "tb.target.mic": "Mikrofon",
  "tb.target.speaker": "Kulaklık",
  "tb.volume": "Kulaklık sesi",
  "tb.mic": "Mikrofon",
  "tb.mic.default": "Varsayılan mikrofon",
  "tb.mic.live": "Sesler mikrofona gidiyor",
  "tb.mic.missing": "Tulmo mikrofonu kurulu değil; bir mikrofon seç",
  "tb.mic.waiting": "Mikrofon bekleniyor; doktoru açmak için tıkla",
  "tb.mic.installing": "Mikrofon kuruluyor…",
  "shell.restarted": "Pencerenin sayfası kapandı ve yeniden yüklendi; kütüphanen ve ayarların yerinde.",
  "notice.close": "Kapat",
  "dur.unit": "sn",
  "rel.now": "az önce",
  "rel.s": "{n} sn önce",
  "rel.m": "{n} dk önce",
  "rel.h": "{n} sa önce",
  "rel.d": "{n} gün önce",
  "rel.mo": "{n} ay önce",
  "rel.y": "{n} yıl önce",
  "hk.mouse": "Fare",
  "hk.press": "Bir tuşa bas…",
  "hk.capture": "Kısayol kaydet",
  "hk.clear": "Temizle",
  "hk.none": "Yok",
  "hk.escHint": "Esc vazgeçer",
  "lang.label": "Dil",
  "lang.tr": "TR",
  "lang.en": "EN",
  "lib.search": "Ses ara",
  "lib.add": "Ekle",
  "lib.stopAll": "Tümünü durdur",
  "lib.all": "Tüm sesler",
  "lib.uncategorised": "Kategorisiz",
  "lib.missing": "Eksik dosyalar",
  "lib.categories": "Kategoriler",
  "lib.col.name": "Ad",
  "lib.col.category": "Kategori",
  "lib.col.duration": "Süre",
  "lib.col.hotkey": "Kısayol",
  "lib.play": "Çal",
  "lib.stop": "Durdur",
  "lib.paused": "duraklatıldı",
  "lib.missingMark": "dosya yok",
  "lib.missingTip": "Dosya bulunamadı: {path}",
  "lib.setHotkey": "Kısayol ata",
  "lib.more": "Diğer işlemler",
  "lib.rename": "Yeniden adlandır",
  "lib.moveTrash": "Çöpe taşı",
  "lib.renameLabel": "Yeni ad",
  "lib.empty": "Kütüphane boş. “Ekle” düğmesine bas ya da ses dosyalarını pencereye sürükle.",
  "lib.noMatch": "“{q}” için ses yok",
  "lib.emptyFilter": "Burada ses yok",
  "lib.count": "{shown} / {total} ses",
  "lib.playing": "{n} çalıyor",
  "lib.offline": "Çekirdeğe ulaşılamıyor",
  "lib.drop": "Bırak, kütüphaneye eklensin",
  "lib.deleteAsk": "“{name}” çöp kutusuna taşınsın mı?",
  "lib.deleteYes": "Çöpe taşı",
  "lib.deleteNo": "Vazgeç",
  "lib.deleteHint": "Enter evet, Esc hayır",
  "lib.deleted": "“{name}” çöp kutusuna taşındı",
  "lib.added": "{n} ses eklendi",
  "lib.already": "“{name}” zaten kütüphanede",
  "lib.importError": "{file}: {error}",
  "lib.dialogTitle": "Ses ekle",
  "lib.filterAudio": "Ses dosyaları",
  "lib.filterAll": "Tüm dosyalar",
  "lib.hotkeyTitle": "“{name}” için kısayol",
  "lib.col.lastPlayed": "Son çalma",
  "lib.col.plays": "Çalma",
  "lib.col.added": "Eklenme",
  "lib.never": "—",
  "lib.favorite": "Favorilere ekle",
  "lib.unfavorite": "Favorilerden çıkar",
  "lib.pause": "Duraklat",
  "lib.resume": "Sürdür",
  "lib.seek": "Konum",
  "lib.details": "Ayrıntılar…",
  "lib.detailsTitle": "“{name}” ayrıntıları",
  "lib.volume": "Ses seviyesi",
  "lib.target": "Çıkış",
  "lib.target.default": "Varsayılan",
  "lib.target.speaker": "Hoparlör",
  "lib.target.mic": "Mikrofon",
  "lib.target.both": "İkisi de",
  "lib.loop": "Döngüde çal",
  "lib.close": "Kapat",
  "lib.relink": "Yeniden bağla…",
  "lib.relinkTitle": "“{name}” için dosya seç",
  "lib.relinked": "“{name}” yeniden bağlandı",
  "lib.importing": "Ekleniyor: {done}/{total} parti",
  "lib.addedRefused": "{n} ses eklendi, {f} reddedildi: {list}",
  "lib.refusedMore": "{n} dosya daha",
  "lib.bulk.count": "{n} ses seçildi",
  "lib.bulk.move": "Kategoriye taşı",
  "lib.bulk.target": "Çıkışı ayarla",
  "lib.bulk.volume": "Ses seviyesi",
  "lib.bulk.apply": "Uygula",
  "lib.bulk.kind": "Türü ayarla",
  "lib.bulk.trash": "Çöpe taşı",
  "lib.bulk.clear": "Seçimi kaldır",
  "lib.bulk.updated": "{n} ses güncellendi",
  "lib.bulk.moved": "{n} ses “{name}” kategorisine taşındı",
  "lib.bulk.removed": "{n} ses çöpe taşındı",
  "lib.bulk.removedSome": "{n} ses çöpe taşındı; {skipped} düzenlendiği için atlandı, {missing} bulunamadı",
  "lib.kind.none": "Türü temizle",
  "lib.kind.music": "Müzik",
  "lib.kind.speech": "Konuşma",
  "lib.kind.effect": "Efekt",
  ...wizardTr,
  ...settingsTr,
  ...shortcutsTr,
  ...healthTr,
  ...cloudTr,
  ...doctorTr,
  ...perfTr,
  ...tourTr,
  ...updateTr,
  ...linkTr,
  ...categoryTr,
  ...recordTr,
  ...editorTr,
  ...translatorTr,
  ...cardTr,
  ...menuTr,
  ...voiceTr,
};

export const en: Table = {
  "app.name": "Tulmo",
  "app.loading": "Loading…",
  "tb.label": "Bottom bar",
  "tb.silent": "Nothing playing",
  "tb.stop": "Stop",
  "tb.target.both": "Both",
  "tb.target.mic": "Microphone",
  "tb.target.speaker": "Headphones",
  "tb.volume": "Headphone volume",
  "tb.mic": "Microphone",
  "tb.mic.default": "Default microphone",
  "tb.mic.live": "Sounds reach the microphone",
  "tb.mic.missing": "Tulmo's microphone isn't set up; pick a microphone",
  "tb.mic.waiting": "Waiting for the microphone; click to open the doctor",
  "tb.mic.installing": "Setting up the microphone…",
  "shell.restarted": "The window's page closed and was loaded again; your library and settings are as they were.",
  "notice.close": "Close",
  "dur.unit": "s",
  "rel.now": "just now",
  "rel.s": "{n} s ago",
  "rel.m": "{n} min ago",
  "rel.h": "{n} h ago",
  "rel.d": "{n} days ago",
  "rel.mo": "{n} months ago",
  "rel.y": "{n} years ago",
  "hk.mouse": "Mouse",
  "hk.press": "Press a key…",
  "hk.capture": "Record hotkey",
  "hk.clear": "Clear",
  "hk.none": "None",
  "hk.escHint": "Esc cancels",
  "lang.label": "Language",
  "lang.tr": "TR",
  "lang.en": "EN",
  "lib.search": "Search sounds",
  "lib.add": "Add",
  "lib.stopAll": "Stop all",
  "lib.all": "All sounds",
  "lib.uncategorised": "Uncategorised",
  "lib.missing": "Missing files",
  "lib.categories": "Categories",
  "lib.col.name": "Name",
  "lib.col.category": "Category",
  "lib.col.duration": "Length",
  "lib.col.hotkey": "Hotkey",
  "lib.play": "Play",
  "lib.stop": "Stop",
  "lib.paused": "paused",
  "lib.missingMark": "file missing",
  "lib.missingTip": "File not found: {path}",
  "lib.setHotkey": "Set hotkey",
  "lib.more": "More actions",
  "lib.rename": "Rename",
  "lib.moveTrash": "Move to trash",
  "lib.renameLabel": "New name",
  "lib.empty": "Your library is empty. Press “Add” or drag sound files onto the window.",
  "lib.noMatch": "No sounds for “{q}”",
  "lib.emptyFilter": "No sounds here",
  "lib.count": "{shown} / {total} sounds",
  "lib.playing": "{n} playing",
  "lib.offline": "Can't reach the core",
  "lib.drop": "Drop to add to your library",
  "lib.deleteAsk": "Move “{name}” to the trash?",
  "lib.deleteYes": "Move to trash",
  "lib.deleteNo": "Cancel",
  "lib.deleteHint": "Enter yes, Esc no",
  "lib.deleted": "“{name}” moved to the trash",
  "lib.added": "{n} sounds added",
  "lib.already": "“{name}” is already in your library",
  "lib.importError": "{file}: {error}",
  "lib.dialogTitle": "Add a sound",
  "lib.filterAudio": "Sound files",
  "lib.filterAll": "All files",
  "lib.hotkeyTitle": "Hotkey for “{name}”",
  "lib.col.lastPlayed": "Last played",
  "lib.col.plays": "Plays",
  "lib.col.added": "Added",
  "lib.never": "—",
  "lib.favorite": "Add to favourites",
  "lib.unfavorite": "Remove from favourites",
  "lib.pause": "Pause",
  "lib.resume": "Resume",
  "lib.seek": "Position",
  "lib.details": "Details…",
  "lib.detailsTitle": "Details of “{name}”",
  "lib.volume": "Volume",
  "lib.target": "Output",
  "lib.target.default": "Default",
  "lib.target.speaker": "Speakers",
  "lib.target.mic": "Microphone",
  "lib.target.both": "Both",
  "lib.loop": "Play in a loop",
  "lib.close": "Close",
  "lib.relink": "Relink…",
  "lib.relinkTitle": "Choose the file for “{name}”",
  "lib.relinked": "“{name}” relinked",
  "lib.importing": "Adding: batch {done} of {total}",
  "lib.addedRefused": "{n} sounds added, {f} refused: {list}",
  "lib.refusedMore": "{n} more",
  "lib.bulk.count": "{n} sounds selected",
  "lib.bulk.move": "Move to category",
  "lib.bulk.target": "Set output",
  "lib.bulk.volume": "Volume",
  "lib.bulk.apply": "Apply",
  "lib.bulk.kind": "Set kind",
  "lib.bulk.trash": "Move to trash",
  "lib.bulk.clear": "Clear selection",
  "lib.bulk.updated": "{n} sounds updated",
  "lib.bulk.moved": "{n} sounds moved to “{name}”",
  "lib.bulk.removed": "{n} sounds moved to the trash",
  "lib.bulk.removedSome": "{n} sounds moved to the trash; {skipped} skipped while being edited, {missing} not found",
  "lib.kind.none": "Clear kind",
  "lib.kind.music": "Music",
  "lib.kind.speech": "Speech",
  "lib.kind.effect": "Effect",
  ...wizardEn,
  ...settingsEn,
  ...shortcutsEn,
  ...healthEn,
  ...cloudEn,
  ...doctorEn,
  ...perfEn,
  ...tourEn,
  ...updateEn,
  ...linkEn,
  ...categoryEn,
  ...recordEn,
  ...editorEn,
  ...translatorEn,
  ...cardEn,
  ...menuEn,
  ...voiceEn,
};

// Keys whose text differs on Linux. The screens that own such keys (the
// wizard's microphone steps, the dictation warning, the menu hotkey hint)
// add their rows here when they land.
export const linuxOverrides: Readonly<Record<Lang, Table>> = {
  tr: {
    ...wizardLinuxTr,
    ...settingsLinuxTr,
    ...healthLinuxTr,
    ...doctorLinuxTr,
    ...cardLinuxTr,
    ...voiceLinuxTr,
    ...translatorLinuxTr,
    ...shortcutsLinuxTr,
  },
  en: {
    ...wizardLinuxEn,
    ...settingsLinuxEn,
    ...healthLinuxEn,
    ...doctorLinuxEn,
    ...cardLinuxEn,
    ...voiceLinuxEn,
    ...translatorLinuxEn,
    ...shortcutsLinuxEn,
  },
};

export const tables: Readonly<Record<Lang, Table>> = { tr, en };

export function detectPlatform(search: string, userAgent: string): Platform {
  const q = new URLSearchParams(search).get("platform");
  if (q === "linux") return "linux";
  if (q === "windows") return "windows";
  if (/Linux/.test(userAgent) && !/Android/.test(userAgent) && !/Windows/.test(userAgent)) {
    return "linux";
  }
  return "windows";
}

export type Vars = Readonly<Record<string, string | number>>;

export function fill(text: string, vars?: Vars): string {
  if (!vars) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole,
  );
}

export type Translate = (key: string, vars?: Vars) => string;

// English's forms for a count of one ({n} is 1); Turkish keeps the noun
// singular after every number, so it needs none.
export const onesEn: Table = {
  "health.allGoodBody": "The {n} check is clean. Tulmo keeps checking every 30 seconds in the background.",
  "health.problemsMany": "{n} problem",
  "health.fixAllN": "Fix {n} problem",
  "gm.count": "{n} sound",
  "sc.lead": "{n} key assigned. Click a key and press a new one; clashes light up red.",
  "sc.missingNone":
    "{n} shortcut uses a key this keyboard doesn't have ({keys}). This size has no numpad: move it to another key — click to list it.",
  "sc.missingFn":
    "{n} shortcut uses a key that isn't separate on this keyboard ({keys}); most keyboards reach it with Fn. Click to list it.",
  "sc.conflicts": "{n} shortcut shares a key — change the red one",
  "health.missing.some": "{n} sound has a missing file",
  "wz.ready.warn": "{n} thing needs attention",
  "rel.d": "{n} day ago",
  "rel.mo": "{n} month ago",
  "rel.y": "{n} year ago",
  "lib.added": "{n} sound added",
  "lib.addedRefused": "{n} sound added, {f} refused: {list}",
  "lib.bulk.count": "{n} sound selected",
  "lib.bulk.updated": "{n} sound updated",
  "lib.bulk.moved": "{n} sound moved to “{name}”",
  "lib.bulk.removed": "{n} sound moved to the trash",
  "lib.bulk.removedSome": "{n} sound moved to the trash; {skipped} skipped while being edited, {missing} not found",
  "set.recBuffer.secs": "Last {n} second",
  "stt.cleared": "Deleted {n} transcript, freed {mb} MB.",
  "trash.emptied": "{n} sound deleted for good",
  "set.backup.saved": "Backed up {n} sound ({mb} MB).",
  "set.backup.mergedHotkeys": "{n} sound was added without a hotkey because it clashed with yours.",
  "set.backup.restored": "Library restored from the backup: {n} sound.",
  "mt.hw.threads": "{n} thread",
  "pa.sum.cpu": "The processor runs {n} thread.",
  "pa.sum.cpuName": "Processor: {cpu} ({n} thread).",
  "dcb.count": "{n} sound",
  "bulk.count": "{n} sound selected",
  "cloud.adds": "{n} add",
  "dcb.addedMany": "{n} sound added to your library",
  "cloud.inboxNewMany": "{n} new sound in your inbox",
  "pack.updated": "{n} new sound in “{name}”",
  "pack.sounds": "{n} sound",
  "pack.followers": "{n} follower",
  "pack.bulkGrabbed": "{n} sound added to your library.",
  "pack.bulkGrabbedSome": "{n} sound added, {f} could not be downloaded.",
  "pack.bulkRemoved": "{n} sound removed from the pack.",
  "pack.found": "{n} sound found",
  "pack.bulkAdded": "{n} sound added to the pack.",
  "pack.bulkAddedSome": "{n} sound added, {f} could not be added.",
  "pack.addN": "Add {n} sound",
  ...recordOnesEn,
  ...editorOnesEn,
};

const kOnes: Readonly<Record<Lang, Table>> = { tr: {}, en: onesEn };

// Counts of a thousand and more are grouped as each language writes them
// ("2.000", "2,000").
const kCountVars = new Set(["n", "total", "f", "added", "skipped", "missing", "already"]);

function localVars(lang: Lang, vars?: Vars): Vars | undefined {
  if (!vars) return vars;
  let out: Record<string, string | number> | null = null;
  for (const [name, v] of Object.entries(vars)) {
    if (typeof v !== "number" || !kCountVars.has(name) || !Number.isInteger(v) || Math.abs(v) < 1000) continue;
    out ??= { ...vars };
    out[name] = v.toLocaleString(lang === "tr" ? "tr-TR" : "en-US");
  }
  return out ?? vars;
}

// The lookup for one language and platform: the override first on Linux,
// then the language's table, then the Turkish table; a key in none of them
// shows itself, so a missing text is visible rather than blank.
export function makeT(
  lang: Lang,
  platform: Platform,
  all: Readonly<Record<Lang, Table>> = tables,
  overrides: Readonly<Record<Lang, Table>> = linuxOverrides,
): Translate {
  const table = all[lang];
  const over = platform === "linux" ? overrides[lang] : undefined;
  const ones = kOnes[lang];
  return (key, vars) => {
    const one = vars?.n === 1 ? ones[key] : undefined;
    return fill(one ?? over?.[key] ?? table[key] ?? all.tr[key] ?? key, localVars(lang, vars));
  };
}

// The text fold of searches: Turkish lower case, decomposed, combining marks
// U+0300 to U+036F dropped, dotless i to i.
export function fold(text: string): string {
  return text
    .toLocaleLowerCase("tr")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/ı/g, "i");
}
