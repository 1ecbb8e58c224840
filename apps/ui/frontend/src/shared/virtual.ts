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

// Rows of differing heights: `tops` holds each row's top and, last, the
// list's full height (count + 1 values, rising). Rows not measured yet are
// laid out at an estimate by the caller.
export function visibleRowsBy(
  scrollTop: number,
  viewHeight: number,
  tops: readonly number[],
  overscan = kOverscan,
): RowWindow {
  const count = tops.length - 1;
  if (count <= 0) return { first: 0, end: 0 };
  // The last row that starts at `y` or above it (`before`: strictly above).
  const rowAt = (y: number, before = false) => {
    let lo = 0;
    let hi = count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (before ? tops[mid]! < y : tops[mid]! <= y) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  // `scrollTop` is negative while the list starts below the view's top.
  const top = Math.max(0, scrollTop);
  const bottom = scrollTop + Math.max(0, viewHeight);
  if (bottom <= 0 || top >= tops[count]!) {
    // Out of the list altogether: only the margin next to it.
    return top >= tops[count]!
      ? { first: Math.max(0, count - overscan), end: count }
      : { first: 0, end: Math.min(count, overscan) };
  }
  return {
    first: Math.max(0, rowAt(top) - overscan),
    end: Math.min(count, rowAt(bottom, true) + 1 + overscan),
  };
}

// The tops of rows whose heights are known for some and estimated for the
// others, with the list's height last.
export function rowTops(count: number, height: (i: number) => number | undefined, estimate: number): number[] {
  const tops = new Array<number>(count + 1);
  let y = 0;
  for (let i = 0; i < count; ++i) {
    tops[i] = y;
    y += height(i) ?? estimate;
  }
  tops[count] = y;
  return tops;
}
