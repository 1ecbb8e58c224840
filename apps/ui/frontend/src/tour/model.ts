// The product tour's geometry: which steps to keep, the spotlight around a
// target, the card's width and where the card goes.

export const kTourSteps: readonly { topic: string; target: string }[] = [
  { topic: "add", target: "add" },
  { topic: "tools", target: "tools" },
  { topic: "pads", target: "pads" },
  { topic: "library", target: "library" },
  { topic: "view", target: "view" },
  { topic: "shortcuts", target: "shortcuts" },
  { topic: "market", target: "cloud" },
  { topic: "voice", target: "voice" },
  { topic: "packs", target: "packs" },
  { topic: "notices", target: "notices" },
  { topic: "account", target: "account" },
  { topic: "settings", target: "settings" },
  { topic: "transport", target: "transport" },
  { topic: "mic", target: "mic" },
];

export type TourStep = (typeof kTourSteps)[number];

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The steps whose target is on the screen with a size, decided once.
export function keepSteps(has: (target: string) => boolean, steps: readonly TourStep[] = kTourSteps): TourStep[] {
  return steps.filter((s) => has(s.target));
}

export function cardWidth(windowWidth: number): number {
  return Math.min(340, windowWidth - 32);
}

// The ring's rectangle: the box grown by 8 px, its top and bottom kept
// inside the window, never thinner than the ring needs.
export function spotlight(
  box: { left: number; top: number; width: number; bottom: number },
  windowHeight: number,
): Rect {
  const top = Math.max(0, box.top);
  const bottom = Math.min(windowHeight, box.bottom);
  return { x: box.left - 8, y: top - 8, w: box.width + 16, h: Math.max(bottom - top, 24) + 16 };
}

export function holeRadius(r: Rect): number {
  return Math.max(0, Math.min(14, r.w / 2, r.h / 2));
}

export type Side = "right" | "below" | "left" | "above" | "centre";

const kMargin = 16;
const kGap = 14;

// Right, below, left, above, else centred on the rectangle; the card is
// always kept between the margins.
export function placeCard(
  r: Rect,
  card: { w: number; h: number },
  win: { w: number; h: number },
): { x: number; y: number; side: Side } {
  const clampX = (x: number) => Math.max(kMargin, Math.min(x, win.w - card.w - kMargin));
  const clampY = (y: number) => Math.max(kMargin, Math.min(y, win.h - card.h - kMargin));
  if (r.x + r.w + kGap + card.w <= win.w - kMargin) return { x: r.x + r.w + kGap, y: clampY(r.y), side: "right" };
  if (r.y + r.h + kGap + card.h <= win.h - kMargin) return { x: clampX(r.x), y: r.y + r.h + kGap, side: "below" };
  if (r.x - kGap - card.w >= kMargin) return { x: r.x - kGap - card.w, y: clampY(r.y), side: "left" };
  if (r.y - kGap - card.h >= kMargin) return { x: clampX(r.x), y: r.y - kGap - card.h, side: "above" };
  return { x: clampX(r.x + r.w / 2 - card.w / 2), y: clampY(r.y + r.h / 2 - card.h / 2), side: "centre" };
}
