// Which application a page runs: the window label decides inside the shell,
// the query parameter "overlay" or "menu" outside it.

export type PageKind = "main" | "overlay" | "menu";

export function selectPage(label: string | null, search: string): PageKind {
  if (label !== null) {
    if (label === "overlay" || label === "menu") return label;
    return "main";
  }
  const q = new URLSearchParams(search);
  if (q.has("overlay")) return "overlay";
  if (q.has("menu")) return "menu";
  return "main";
}
