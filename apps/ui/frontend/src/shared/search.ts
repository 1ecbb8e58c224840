// Library search: the normalised query, the match score and the transcript
// snippet.

import { fold } from "../texts";

export function normaliseSearch(text: string): string {
  return fold(text).trim();
}

// 2 when the name or the category's name holds the query, 1 when only the
// transcript does, else 0. Every argument is already normalised; an empty
// query keeps every row.
export function matchScore(
  query: string,
  name: string,
  categoryName: string | null,
  transcript: string | null,
): number {
  if (query === "") return 2;
  if (name.includes(query) || (categoryName !== null && categoryName.includes(query))) return 2;
  if (transcript !== null && transcript.includes(query)) return 1;
  return 0;
}

export interface Snippet {
  before: string;
  hit: string;
  after: string;
}

export const kSnippetContext = 26;

// The folded text with, for each of its code units, the index in the
// original text where the code point it came from starts, so a hit found in
// the fold can be cut from the original even when folding changed lengths.
function foldWithMap(text: string): { folded: string; map: number[] } {
  let folded = "";
  const map: number[] = [];
  let i = 0;
  for (const ch of text) {
    const f = fold(ch);
    folded += f;
    for (let k = 0; k < f.length; ++k) map.push(i);
    i += ch.length;
  }
  map.push(text.length);
  return { folded, map };
}

// The part of the transcript around the first match of the (normalised)
// query: 26 characters either side, an ellipsis where the text was cut.
export function transcriptSnippet(transcript: string, query: string): Snippet | null {
  if (query === "") return null;
  const { folded, map } = foldWithMap(transcript);
  const at = folded.indexOf(query);
  if (at < 0) return null;
  const start = map[at]!;
  const end = map[at + query.length]!;
  const chars = Array.from(transcript.slice(0, start));
  const tail = Array.from(transcript.slice(end));
  const before = chars.slice(Math.max(0, chars.length - kSnippetContext)).join("");
  const after = tail.slice(0, kSnippetContext).join("");
  return {
    before: (chars.length > kSnippetContext ? "…" : "") + before,
    hit: transcript.slice(start, end),
    after: after + (tail.length > kSnippetContext ? "…" : ""),
  };
}
