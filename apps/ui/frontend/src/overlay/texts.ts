// The translator card's texts, and their Linux overrides.

export const cardTr: Readonly<Record<string, string>> = {
  "mt.listening": "Dinliyorum…",
  "mt.working": "Çeviriyor…",
  "mt.holdHint": "Bırakınca çevrilir.",
  "ov.release": "bırakınca çevrilir",
  "ov.releaseDictate": "bırakınca yazılır",
  "ov.releaseDictateTo": "bırakınca çevrilip yazılır",
  "ov.working": "Yazıya döküp çeviriyor",
  "ov.workingDictate": "Yazıya döküp düzeltiyor",
  "ov.copied": "Kopyalandı, yapıştırmak için",
  "ov.noBox": "Yazı kutusu bulunamadı, panoda:",
  "ov.spoken": "mikrofona okundu",
  "ov.typed": "yazıldı",
  "ov.readDone": "Panodaki metin senin dilinde",
  "ov.langNow": "Çeviri dili:",
  "ov.retryHold": "Konuşurken basılı tut:",
  "ov.cancelled": "İptal edildi",
  "ov.escCancel": "iptal",
  "ov.escClose": "kapat",
  "ov.modeTranslate": "Çevirmen",
  "ov.modeDictate": "Sesle yaz",
  "ov.modeRead": "Pano",
  "ov.modeRecord": "Kaydedici",
  "ov.recordSaved": "Kayıt alındı",
  "ov.recordFailed": "Kayıt alınamadı",
  "ov.recordAdded": "Kütüphanene eklendi",
  "mt.err.tooShort": "Çok kısaydı — konuşurken tuşu basılı tut.",
  "mt.err.silent": "Mikrofondan ses gelmedi.",
  "mt.err.noSpeech": "Konuşma duyulmadı.",
  "mt.err.noVoice": "Bu dilde Windows sesi yok; çeviri panoya kondu.",
  "mt.err.unknown": "Çevrilemedi.",
  "dict.err.liteOnlyEn":
    "Hafif kurulumda yalnız İngilizceye çevirip yazılabilir. Başka dil için kademeyi değiştir.",
};

export const cardEn: Readonly<Record<string, string>> = {
  "mt.listening": "Listening…",
  "mt.working": "Translating…",
  "mt.holdHint": "Translated when you let go.",
  "ov.release": "release to translate",
  "ov.releaseDictate": "release to type",
  "ov.releaseDictateTo": "release to translate and type",
  "ov.working": "Transcribing and translating",
  "ov.workingDictate": "Transcribing and fixing",
  "ov.copied": "Copied — paste with",
  "ov.noBox": "No text box found, on clipboard:",
  "ov.spoken": "read into mic",
  "ov.typed": "typed",
  "ov.readDone": "Clipboard text in your language",
  "ov.langNow": "Translating to",
  "ov.retryHold": "Hold while you speak:",
  "ov.cancelled": "Cancelled",
  "ov.escCancel": "cancel",
  "ov.escClose": "close",
  "ov.modeTranslate": "Translator",
  "ov.modeDictate": "Voice typing",
  "ov.modeRead": "Clipboard",
  "ov.modeRecord": "Recorder",
  "ov.recordSaved": "Recording saved",
  "ov.recordFailed": "Recording failed",
  "ov.recordAdded": "Added to your library",
  "mt.err.tooShort": "Too short — hold the key while you speak.",
  "mt.err.silent": "No sound came from the mic.",
  "mt.err.noSpeech": "No speech was heard.",
  "mt.err.noVoice": "No Windows voice for this language; the translation is on the clipboard.",
  "mt.err.unknown": "Couldn't translate.",
  "dict.err.liteOnlyEn":
    "The light install can only type in English. Change the tier for other languages.",
};

// espeak-ng speaks here, not a Windows voice.
export const cardLinuxTr: Readonly<Record<string, string>> = {
  "mt.err.noVoice": "Bu dilde konuşma sesi yok; çeviri panoya kondu.",
};
export const cardLinuxEn: Readonly<Record<string, string>> = {
  "mt.err.noVoice": "No speech voice for this language; the translation is on the clipboard.",
};
