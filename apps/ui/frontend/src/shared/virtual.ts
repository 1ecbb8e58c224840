// Row virtualisation: only the rows in view, plus a margin either side, are
// rendered.

export const kOverscan = 8;

export interface RowWindow {
  first: number; // first rendered row
  end: number; // one past the last rendered row
}

export function visibleRows(
  scrollTop: number,
  viewHeight: number,
  rowHeight: number,
  count: number,
  overscan = kOverscan,
): RowWindow {
  if (count <= 0 || rowHeight <= 0) return { first: 0, end: 0 };
  const top = Math.max(0, Math.floor(scrollTop / rowHeight));
  const bottom = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewHeight)) / rowHeight);
  return {
    first: Math.max(0, Math.min(count, top) - overscan),
    end: Math.min(count, bottom + overscan),
  };
}

// The scroll position that brings `row` into view, or the current one when
// it already is.
export function scrollToRow(row: number, scrollTop: number, viewHeight: number, rowHeight: number): number {
  const top = row * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + viewHeight) return top + rowHeight - viewHeight;
  return scrollTop;
}
