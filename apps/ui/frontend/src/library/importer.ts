// A bulk import: the paths go to the core in batches of 50 per
// "sounds.import", so one reply never holds thousands of sounds and the
// window can say how far it got; the end is one summary for the whole lot.

export const kImportBatch = 50;

export interface ImportReply {
  added?: { id: number; name: string }[];
  errors?: { path: string; error: string }[];
}

export interface ImportSummary {
  // Sounds new to the library.
  added: number;
  // Files that were already in it (the core answers them as they are).
  already: { id: number; name: string }[];
  refused: { path: string; error: string }[];
}

export function batches<T>(items: readonly T[], size = kImportBatch): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

// Sends the batches one after another. A batch the core refuses as a whole
// (the socket went away, bad params) counts its paths as refused with that
// reason and the rest still go.
export async function importInBatches(
  send: (paths: string[]) => Promise<ImportReply>,
  paths: readonly string[],
  known: ReadonlySet<number>,
  onBatch: (done: number, total: number) => void,
  errorText: (e: unknown) => string,
): Promise<ImportSummary> {
  const parts = batches(paths);
  const sum: ImportSummary = { added: 0, already: [], refused: [] };
  const seen = new Set(known);
  for (let i = 0; i < parts.length; ++i) {
    const part = parts[i]!;
    try {
      const reply = await send(part);
      for (const s of reply.added ?? []) {
        if (seen.has(s.id)) sum.already.push(s);
        else {
          seen.add(s.id);
          ++sum.added;
        }
      }
      sum.refused.push(...(reply.errors ?? []));
    } catch (e) {
      const error = errorText(e);
      for (const path of part) sum.refused.push({ path, error });
    }
    onBatch(i + 1, parts.length);
  }
  return sum;
}
