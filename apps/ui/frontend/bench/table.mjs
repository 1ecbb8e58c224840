// The benchmarks' one table: each line is [benchmark, value, reference, ratio].
const kHead = ["benchmark", "value", "reference", "ratio"];

export function printTable(lines) {
  const widths = kHead.map((h, c) => Math.max(...lines.map((l) => l[c].length), h.length));
  const row = (l) => l.map((x, i) => x.padEnd(widths[i])).join("  ");
  console.log(row(kHead));
  for (const l of lines) console.log(row(l));
}
