// The translator status card's own texts, merged into the main tables; the
// turn texts it shares with the over-the-game card come from that card's table.

export const translatorTr: Record<string, string> = {
  "mt.meta.copied": "panoya kopyalandı",
  "mt.meta.spoken": "seslendirildi",
  "mt.card.hide": "Gizle",
};

export const translatorEn: Record<string, string> = {
  "mt.meta.copied": "copied to the clipboard",
  "mt.meta.spoken": "spoken",
  "mt.card.hide": "Hide",
};
