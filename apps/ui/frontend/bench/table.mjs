// The benchmarks' one table: each line is [benchmark, value, reference, ratio].
// And the figures that go into it, as every benchmark takes them.
const kHead = ["benchmark", "value", "reference", "ratio"];

// The middle one of `xs` (of an even count, the upper of the two).
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The `p`th percentile of `xs`, from 0 to 100 (the last one past the top).
export const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

// A time in milliseconds with `digits` decimals.
export const ms = (x, digits = 2) => `${x.toFixed(digits)} ms`;

export function printTable(lines) {
  const widths = kHead.map((h, c) => Math.max(...lines.map((l) => l[c].length), h.length));
  const row = (l) => l.map((x, i) => x.padEnd(widths[i])).join("  ");
  console.log(row(kHead));
  for (const l of lines) console.log(row(l));
}
