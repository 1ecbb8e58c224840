// A voice's glyph in its tint. The drawings are small symbols in a disc.

const kGlyphs: Readonly<Record<string, string>> = {
  natural: "\u25CB",
  broadcast: "\u2299",
  "wave-low": "\u223F",
  giant: "\u25B2",
  female: "\u2640",
  male: "\u2642",
  child: "\u25E6",
  chipmunk: "\u2740",
  demon: "\u2666",
  robot: "\u2699",
  vocoder: "\u2261",
  dalek: "\u2297",
  alien: "\u2742",
  ghost: "\u2601",
  whisper: "\u223C",
  note: "\u266A",
  radio: "\u2307",
  phone: "\u260E",
  megaphone: "\u25C1",
  gamepad: "\u271A",
  cave: "\u2229",
  stadium: "\u25CE",
  speaker: "\u25C9",
  star: "\u2605",
  heart: "\u2665",
  bolt: "\u26A1",
  plus: "+",
};

const kTintSet = new Set([
  "coral",
  "brick",
  "sand",
  "olive",
  "moss",
  "teal",
  "ocean",
  "indigo",
  "grape",
  "plum",
  "rose",
  "slate",
]);

export function tintOf(tint: string | undefined): string {
  return tint && kTintSet.has(tint) ? tint : "teal";
}

export function Glyph(props: { glyph: string; tint?: string; size?: "s" | "l" }) {
  const g = kGlyphs[props.glyph] ?? kGlyphs.star!;
  return (
    <span className={`vglyph tint-${tintOf(props.tint)}${props.size === "l" ? " vglyph-l" : ""}`} aria-hidden="true">
      {g}
    </span>
  );
}
