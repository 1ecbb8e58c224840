import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Api } from "../api";
import { fakeTransport } from "../transport";
import { communityKey, kAskGapMs, mayAsk, readRecord } from "./community";
import { useCommunityCheck } from "./Community";

describe("community limits", () => {
  const now = 10 * kAskGapMs;
  it.each([
    [{ asked: 0, last: 0, never: false, member: false }, true],
    [{ asked: 3, last: now - kAskGapMs, never: false, member: false }, true],
    [{ asked: 4, last: 0, never: false, member: false }, false],
    [{ asked: 1, last: now - kAskGapMs + 1, never: false, member: false }, false],
    [{ asked: 0, last: 0, never: true, member: false }, false],
    [{ asked: 0, last: 0, never: false, member: true }, false],
  ])("%o asks: %s", (r, want) => expect(mayAsk(r, now)).toBe(want));

  it.each([null, "{", "null", "[]", '{"asked":"2"}'])("an unreadable record %s counts as none", (text) =>
    expect(readRecord(text)).toEqual({ asked: 0, last: 0, never: false, member: false }),
  );
});

describe("the community check", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
  });
  afterEach(() => vi.useRealTimers());

  const apiAnswering = (reply: unknown) => {
    const calls: unknown[] = [];
    const api = new Api(
      fakeTransport("main", {
        rpc: (args: unknown) => {
          calls.push(args);
          return reply;
        },
      }),
    );
    return { api, calls };
  };

  it("asks after 8 s when the service says not a member, and stores the ask", async () => {
    const { api, calls } = apiAnswering({ member: false });
    const { result } = renderHook(() => useCommunityCheck(api, "u1", true));
    await act(async () => void vi.advanceTimersByTime(7999));
    expect(calls).toHaveLength(0);
    await act(async () => void vi.advanceTimersByTime(1));
    await act(async () => void (await Promise.resolve()));
    expect(result.current.show).toBe(true);
    expect(JSON.parse(localStorage.getItem(communityKey("u1"))!)).toMatchObject({
      asked: 1,
      member: false,
      never: false,
    });
  });

  it("stores nothing when membership is absent, and stores a member", async () => {
    const absent = apiAnswering({});
    renderHook(() => useCommunityCheck(absent.api, "u1", true));
    await act(async () => void vi.advanceTimersByTime(8000));
    expect(localStorage.getItem(communityKey("u1"))).toBeNull();
    const member = apiAnswering({ member: true });
    renderHook(() => useCommunityCheck(member.api, "u2", true));
    await act(async () => void vi.advanceTimersByTime(8000));
    await act(async () => void (await Promise.resolve()));
    expect(JSON.parse(localStorage.getItem(communityKey("u2"))!)).toMatchObject({ member: true, asked: 0 });
  });

  it("is cancelled by a user change before the 8 s", async () => {
    const { api, calls } = apiAnswering({ member: false });
    const { rerender, result } = renderHook(({ id }) => useCommunityCheck(api, id, true), {
      initialProps: { id: "u1" as string | null },
    });
    await act(async () => void vi.advanceTimersByTime(5000));
    rerender({ id: null });
    await act(async () => void vi.advanceTimersByTime(10_000));
    expect(calls).toHaveLength(0);
    expect(result.current.show).toBe(false);
  });
});
