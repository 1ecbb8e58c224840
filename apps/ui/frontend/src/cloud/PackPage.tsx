// One pack's page: its side panel (cover, statistics, owner, follow, edit,
// copy the link) and its track list, searchable and ordered, where each
// sound plays into the microphone or in the headphones and can be added.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import type { CloudPreviewParams } from "../api/protocol.gen";
import { useFrame } from "../frame/context";
import { useReducedMotion } from "../frame/motion";
import type { NoticeInput } from "../frame/notices";
import type { Sound } from "../library/model";
import { durationText, relativeTime } from "../shared/format";
import { normaliseSearch, transcriptSnippet } from "../shared/search";
import { rowTops, visibleRowsBy } from "../shared/virtual";
import type { Lang, Translate } from "../texts";
import { Avatar } from "./Avatar";
import { type CloudUser, cloudErrorText, isSignedOutError, Latest } from "./model";
import { localIndex, type Pack, type PackItem, type PackOrder, previewTarget, readPack, shownItems } from "./packs";
import { bulkGrab, pickRange } from "./batch";
import { AddSoundsDialog, InviteDialog } from "./PackDialogs";
import { PackEditor } from "./PackEditor";
import { PackCover, siteUrl } from "./PackTile";

export interface PackPageProps {
  api: Api;
  t: Translate;
  lang: Lang;
  id: string;
  query: string;
  sounds: readonly Sound[];
  notify: (n: NoticeInput) => void;
  onBack: () => void;
  onAdded: () => void;
  onPacksChanged: () => void;
  onSignedOut: () => void;
  // The signed-in user's id: an editor leaves the pack with it.
  me?: string | null;
  // Raised by the frame when the market changed: the page reloads silently.
  marketRev?: number;
  clearQuery: () => void;
  onScope?: (name: string | null) => void;
}

type Where = "out" | "speaker";

// Longer lists render only the rows near the view; a row not measured yet
// counts at the estimate.
const kVirtualAbove = 60;
const kRowEstimate = 46;
// The list's gap between rows, part of each row's pitch.
const kRowGap = 2;
// After opening or a new order, the first rows slide in for a while.
const kEnterRows = 16;
const kEnterMs = 1400;

// The nearest ancestor that scrolls, or null for the window.
function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return null;
}

// The rows of `count` to render, measured as they show: all of them up to
// the threshold, else those in view of the list's scrolling ancestor.
function useRowWindow(count: number, idOf: (i: number) => string) {
  const listRef = useRef<HTMLOListElement>(null);
  const heights = useRef(new Map<string, number>());
  const [, setMeasured] = useState(0);
  // The view in the list's own coordinates.
  const [view, setView] = useState({ top: 0, height: 800 });
  const virtual = count > kVirtualAbove;

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!virtual || !list) return;
    const scroller = scrollParent(list);
    const update = () => {
      const top = (scroller ? scroller.getBoundingClientRect().top : 0) - list.getBoundingClientRect().top;
      const height = scroller ? scroller.clientHeight : window.innerHeight;
      setView((v) => (v.top === top && v.height === height ? v : { top, height }));
    };
    update();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    const ro = typeof ResizeObserver === "undefined" || !scroller ? null : new ResizeObserver(update);
    ro?.observe(scroller!);
    return () => {
      target.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
      ro?.disconnect();
    };
  }, [virtual]);

  // Rows measured after each render; a changed height lays the list out again
  // (and only then sets the state, so the renders end there).
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!virtual || !list) return;
    let changed = false;
    for (const el of Array.from(list.children) as HTMLElement[]) {
      const id = el.dataset.id;
      // A list not laid out (hidden, or no layout at all) has nothing to tell.
      if (id === undefined || el.offsetHeight === 0) continue;
      const h = el.offsetHeight + kRowGap;
      if (heights.current.get(id) !== h) {
        heights.current.set(id, h);
        changed = true;
      }
    }
    if (changed) setMeasured((n) => n + 1);
  });

  if (!virtual) return { listRef, first: 0, end: count, padTop: 0, padBottom: 0 };
  const tops = rowTops(count, (i) => heights.current.get(idOf(i)), kRowEstimate + kRowGap);
  const win = visibleRowsBy(view.top, view.height, tops);
  return {
    listRef,
    first: win.first,
    end: win.end,
    padTop: tops[win.first]!,
    padBottom: Math.max(0, tops[count]! - tops[win.end]! - kRowGap),
  };
}

export function PackPage(props: PackPageProps) {
  const { api, t, lang, id, notify } = props;
  const { settings } = useFrame();
  const [pack, setPack] = useState<Pack | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [editing, setEditing] = useState(false);
  const [dialog, setDialog] = useState<"add" | "invite" | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const [bulkBusy, setBulkBusy] = useState(false);
  const lastPicked = useRef<string | null>(null);
  const [order, setOrder] = useState<PackOrder>("pack");
  const [playing, setPlaying] = useState<{ id: string; voice: number; where: Where } | null>(null);
  const [adding, setAdding] = useState<ReadonlySet<string>>(new Set());
  const [entering, setEntering] = useState(false);
  const still = useReducedMotion();
  const latest = useRef(new Latest());
  const synced = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tRef = useRef(t);
  tRef.current = t;
  // The frame's callbacks are new functions on each of its renders; the
  // page's loads must not follow them.
  const cbs = useRef(props);
  cbs.current = props;
  const changed = useCallback(() => cbs.current.onPacksChanged(), []);
  const warn = useCallback(
    (e: unknown) => cbs.current.notify({ text: cloudErrorText(e, tRef.current), tone: "warn" }),
    [],
  );

  const sync = useCallback(
    (follow: boolean) => {
      setSyncing(true);
      return api
        .changePack(id, () => api.core.packsSync({ id, follow }))
        .then(() => changed(), warn)
        .finally(() => setSyncing(false));
    },
    [api, id, changed, warn],
  );

  const load = useCallback(
    (silent: boolean) => {
      const current = latest.current.begin();
      api.cloud(cloudPaths.pack({ id })).then(
        (r) => {
          if (!current()) return;
          const p = readPack(r);
          setPack(p);
          setError(null);
          if (p && !synced.current && (p.following || p.mine || p.can_edit)) {
            synced.current = true;
            void sync(false);
          }
        },
        (e: unknown) => {
          if (!current()) return;
          if (isSignedOutError(e)) cbs.current.onSignedOut();
          if (!silent) setError(cloudErrorText(e, tRef.current));
        },
      );
    },
    [api, id, sync],
  );

  useEffect(() => {
    synced.current = false;
    setPack(null);
    load(false);
  }, [load]);

  const marketRev = props.marketRev ?? 0;
  const seenRev = useRef(marketRev);
  // A change while selecting waits: the reload would move the picked rows.
  useEffect(() => {
    if (marketRev === seenRev.current || selecting) return;
    seenRev.current = marketRev;
    load(true);
  }, [marketRev, selecting, load]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  // The header's search looks in this pack while the page is shown.
  const scopeName = pack?.name ?? null;
  useEffect(() => {
    if (scopeName === null) return;
    cbs.current.onScope?.(scopeName);
    return () => cbs.current.onScope?.(null);
  }, [scopeName]);

  // The entry animation: when the pack first shows, and on a new order.
  const shown = pack !== null;
  useEffect(() => {
    if (!shown) return;
    setEntering(true);
    const timer = setTimeout(() => setEntering(false), kEnterMs);
    return () => clearTimeout(timer);
  }, [shown, order]);

  const inLibrary = useMemo(() => localIndex(props.sounds, id), [props.sounds, id]);
  const collator = useMemo(() => new Intl.Collator(lang), [lang]);
  const rows = useMemo(
    () => (pack?.items ? shownItems(pack.items, props.query, order, collator, normaliseSearch) : []),
    [pack, props.query, order, collator],
  );
  const rowWindow = useRowWindow(rows.length, (i) => rows[i]!.item.id);

  const take = (r: unknown) => {
    const p = readPack(r);
    if (p) setPack((old) => (p.items === null && old ? { ...p, items: old.items } : p));
  };

  const play = async (item: PackItem, where: Where) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const was = playing;
    if (was) {
      setPlaying(null);
      api.core.stop({ voice: was.voice }).catch(() => {});
      if (was.id === item.id && was.where === where) return;
    }
    try {
      const local = inLibrary(item);
      let r: { voice: number };
      if (local)
        r = await api.core.play<{ voice: number }>(
          where === "speaker" ? { id: local.id, target: "speaker" } : { id: local.id },
        );
      else {
        const params: Record<string, unknown> = { remote_id: item.id, format: item.format };
        const target = previewTarget(where, settings);
        if (target !== null) params.target = target;
        r = await api.core.cloudPreview<{ voice: number }>(params as CloudPreviewParams);
      }
      setPlaying({ id: item.id, voice: r.voice, where });
      timer.current = setTimeout(() => setPlaying(null), item.duration_ms + 100);
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
  };

  const add = async (item: PackItem) => {
    setAdding((s) => new Set(s).add(item.id));
    try {
      await api.core.cloudAdd({ remote_id: item.id });
      props.onAdded();
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    } finally {
      setAdding((s) => {
        const n = new Set(s);
        n.delete(item.id);
        return n;
      });
    }
  };

  const follow = async () => {
    if (!pack) return;
    try {
      take(await api.changePack(id, () => api.cloud(cloudPaths.packFollow({ id }), { follow: true })));
      await sync(true);
      notify({ text: t("pack.followed", { name: pack.name }), tone: "info" });
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
  };

  const unfollow = async () => {
    if (!pack) return;
    try {
      await api.changePack(id, () => api.core.packsForget({ id, delete_sounds: false }));
      changed();
      load(true);
      notify({ text: t("pack.unfollowed", { name: pack.name }), tone: "info" });
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
  };

  const removeItem = async (item: PackItem) => {
    try {
      take(
        await api.changePack(id, () => api.cloud(cloudPaths.packItems({ id }), { sound_id: item.id, remove: true })),
      );
      void sync(false);
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
  };

  const editors = cloudPaths.packEditors({ id });

  const removeEditor = async (user: CloudUser) => {
    try {
      take(await api.changePack(id, () => api.cloud(editors, { user_id: user.id, remove: true })));
      notify({ text: t("pack.editorRemoved", { name: user.name }), tone: "info" });
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
  };

  const leave = async () => {
    if (!pack || !props.me) return;
    try {
      const r = await api.changePack(id, () => api.cloud(editors, { user_id: props.me, remove: true }));
      notify({ text: t("pack.left", { name: pack.name }), tone: "info" });
      take(r);
      if (readPack(r)?.following !== true) {
        await api.changePack(id, () => api.core.packsForget({ id, delete_sounds: false })).catch(() => {});
        changed();
      }
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
  };

  const endSelection = () => {
    setSelecting(false);
    setPicked(new Set());
    lastPicked.current = null;
  };

  const pickRow = (itemId: string, shift: boolean, shown: readonly string[]) => {
    // The range is taken now: the updater runs after the last pick moved.
    const range = shift && lastPicked.current !== null ? pickRange(shown, lastPicked.current, itemId) : null;
    setPicked((s) => {
      const n = new Set(s);
      if (range) for (const x of range) n.add(x);
      else if (n.has(itemId)) n.delete(itemId);
      else n.add(itemId);
      return n;
    });
    lastPicked.current = itemId;
  };

  const grabPicked = async () => {
    setBulkBusy(true);
    try {
      const known = new Set(props.sounds.map((s) => s.remote_id).filter((x): x is string => typeof x === "string"));
      const r = await bulkGrab(
        [...picked],
        (rid) => known.has(rid),
        async (rid) => {
          await api.core.cloudAdd({ remote_id: rid });
          props.onAdded();
        },
        (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      );
      if (r.failed > 0) notify({ text: t("pack.bulkGrabbedSome", { n: r.added, f: r.failed }), tone: "warn" });
      else if (r.added === 0 && r.already > 0) notify({ text: t("pack.bulkAlready", { n: r.already }), tone: "info" });
      else notify({ text: t("pack.bulkGrabbed", { n: r.added }), tone: "info" });
    } finally {
      setBulkBusy(false);
      endSelection();
    }
  };

  const removePicked = async () => {
    const ids = [...picked];
    setBulkBusy(true);
    try {
      const r = await api.changePack(id, () =>
        api.cloud<{ done?: unknown; failed?: unknown }>(cloudPaths.packItems({ id }), {
          sound_ids: ids,
          remove: true,
        }),
      );
      take(r);
      const done = typeof r?.done === "number" ? r.done : ids.length;
      const failed = typeof r?.failed === "number" ? r.failed : 0;
      notify(
        failed > 0
          ? { text: t("pack.bulkRemovedSome", { n: done, f: failed }), tone: "warn" }
          : { text: t("pack.bulkRemoved", { n: done }), tone: "info" },
      );
      void sync(false);
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    } finally {
      setBulkBusy(false);
      endSelection();
    }
  };

  const copyLink = async () => {
    const site = await siteUrl(api);
    const link = site ? `${site}/p/${encodeURIComponent(id)}` : null;
    const text = link ?? id;
    try {
      await api.invoke("clipboard_write", { text });
      notify({ text: link ? t("pack.codeCopied") : t("cloud.noSite", { code: id }), tone: "info" });
    } catch {
      notify({ text, tone: "info" });
    }
  };

  if (error) {
    return (
      <div className="pack-page">
        <button type="button" className="back" onClick={props.onBack}>
          {t("pack.back")}
        </button>
        <p className="error" role="alert">
          {error}
        </p>
      </div>
    );
  }
  if (!pack) return <p className="empty">{t("app.loading")}</p>;

  const editor = pack.mine || pack.can_edit;
  const q = props.query.trim();
  const now = Date.now();
  const items = pack.items ?? [];
  const shownIds = rows.map((r) => r.item.id);
  const allShownPicked = shownIds.length > 0 && shownIds.every((x) => picked.has(x));

  return (
    <div className="pack-page">
      <aside className="pack-side">
        <button type="button" className="back" onClick={props.onBack}>
          {t("pack.back")}
        </button>
        <PackCover api={api} id={pack.id} name={pack.name} cover={pack.cover} size={112} />
        <h2 className="pack-name">{pack.name}</h2>
        {pack.description ? <p className="pack-description">{pack.description}</p> : null}
        <p className="who">
          <Avatar user={pack.owner} />
          {t("pack.by", { name: pack.owner?.name ?? "?" })}
        </p>
        <dl className="pack-stats">
          <div>
            <dt>{t("pack.stat.sounds")}</dt>
            <dd>{items.length || pack.sounds}</dd>
          </div>
          <div>
            <dt>{t("pack.stat.length")}</dt>
            <dd>{durationText(pack.duration_ms, t, lang)}</dd>
          </div>
          <div>
            <dt>{t("pack.stat.followers")}</dt>
            <dd>{pack.followers}</dd>
          </div>
        </dl>
        <p className="badges">
          {pack.collab ? <span className="tag">{t("pack.collabBadge")}</span> : null}
          {!pack.public ? <span className="tag">{t("pack.privateBadge")}</span> : null}
          {syncing ? <span className="tag syncing">{t("pack.syncing")}</span> : null}
        </p>
        <div className="pack-actions">
          {editor ? (
            <button type="button" className="primary add-sounds" onClick={() => setDialog("add")}>
              {t("pack.addSound")}
            </button>
          ) : null}
          {!editor && !pack.following ? (
            <button type="button" className="primary" onClick={() => void follow()}>
              {t("pack.follow")}
            </button>
          ) : null}
          {pack.mine ? (
            <button type="button" onClick={() => setEditing(true)}>
              {t("pack.edit")}
            </button>
          ) : null}
          {pack.following ? (
            <button type="button" onClick={() => void unfollow()}>
              {t("pack.unfollow")}
            </button>
          ) : null}
          {editor && !pack.mine && !pack.following ? (
            <button type="button" onClick={() => void follow()}>
              {t("pack.follow")}
            </button>
          ) : null}
          {pack.mine ? (
            <button type="button" className="invite" onClick={() => setDialog("invite")}>
              {t("pack.addEditor")}
            </button>
          ) : null}
          <button type="button" onClick={() => void copyLink()}>
            {t("pack.copyCode")}
          </button>
        </div>
        {pack.mine || pack.collab || pack.editors.length > 0 ? (
          <section className="pack-collaborators">
            <h3>{t("pack.editors")}</h3>
            <ul className="collaborators">
              {pack.owner ? (
                <li data-user={pack.owner.id}>
                  <Avatar user={pack.owner} />
                  <span className="name">{pack.owner.name}</span>
                  <span className="tag">{t("pack.admin")}</span>
                </li>
              ) : null}
              {pack.editors.map((u) => (
                <li key={u.id} data-user={u.id}>
                  <Avatar user={u} />
                  <span className="name">{u.name}</span>
                  {pack.mine ? (
                    <button
                      type="button"
                      className="remove"
                      aria-label={t("pack.removeEditorOf", { name: u.name })}
                      onClick={() => void removeEditor(u)}
                    >
                      ✕
                    </button>
                  ) : null}
                </li>
              ))}
            </ul>
            {pack.can_edit && !pack.mine && props.me ? (
              <button type="button" className="leave" onClick={() => void leave()}>
                {t("pack.leave")}
              </button>
            ) : null}
          </section>
        ) : null}
      </aside>
      <section className="pack-tracks">
        <div className="pack-tracks-head">
          <h3>{q !== "" ? t("pack.found", { n: rows.length }) : t("pack.tracks", { n: items.length })}</h3>
          {q !== "" ? (
            <button type="button" onClick={props.clearQuery}>
              {t("pack.clearSearch")}
            </button>
          ) : null}
          {items.length > 1 ? (
            <div className="segmented" role="radiogroup" aria-label={t("cloud.sort")}>
              {(["pack", "name", "dur", "new"] as const).map((o) => (
                <button
                  key={o}
                  type="button"
                  role="radio"
                  aria-checked={order === o}
                  className={order === o ? "selected" : ""}
                  onClick={() => setOrder(o)}
                >
                  {t(`pack.order.${o}`)}
                </button>
              ))}
            </div>
          ) : null}
          {items.length > 0 && !selecting ? (
            <button type="button" className="bulk-select" onClick={() => setSelecting(true)}>
              {t("bulk.select")}
            </button>
          ) : null}
        </div>
        {selecting ? (
          <div className="bulk-bar" role="toolbar" aria-label={t("bulk.select")}>
            <label className="bulk-all">
              <input
                type="checkbox"
                checked={allShownPicked}
                disabled={bulkBusy || shownIds.length === 0}
                onChange={() => setPicked(allShownPicked ? new Set() : new Set([...picked, ...shownIds]))}
              />
              {allShownPicked ? t("bulk.clear") : t("bulk.all")}
            </label>
            <span className="bulk-count">
              {picked.size === 0
                ? t("bulk.none")
                : picked.size === 1
                  ? t("bulk.countOne")
                  : t("bulk.count", { n: picked.size })}
            </span>
            <span className="spacer" />
            <button
              type="button"
              className="primary"
              disabled={bulkBusy || picked.size === 0}
              onClick={() => void grabPicked()}
            >
              {t("pack.bulkGrab")}
            </button>
            {editor ? (
              <button
                type="button"
                className="danger-outline"
                disabled={bulkBusy || picked.size === 0}
                onClick={() => void removePicked()}
              >
                {picked.size > 0 ? t("pack.bulkRemoveN", { n: picked.size }) : t("pack.bulkRemove")}
              </button>
            ) : null}
            <button type="button" disabled={bulkBusy} onClick={endSelection}>
              {t("bulk.close")}
            </button>
          </div>
        ) : null}
        {items.length === 0 ? (
          <p className="empty">{t("pack.empty")}</p>
        ) : rows.length === 0 ? (
          <p className="empty">{t("pack.notFound", { q })}</p>
        ) : (
          <>
            <div className="pack-cols" aria-hidden="true">
              <span>#</span>
              <span />
              <span>{t("pack.col.name")}</span>
              <span>{t("pack.col.by")}</span>
              <span>{t("pack.col.added")}</span>
              <span>{t("pack.col.dur")}</span>
            </div>
            <ol
              ref={rowWindow.listRef}
              className={selecting ? "pack-list selecting" : "pack-list"}
              style={
                rowWindow.padTop > 0 || rowWindow.padBottom > 0
                  ? { paddingTop: rowWindow.padTop, paddingBottom: rowWindow.padBottom }
                  : undefined
              }
            >
              {rows.slice(rowWindow.first, rowWindow.end).map(({ item, pos }, k) => {
                const index = rowWindow.first + k;
                const enter = entering && !still && index < kEnterRows;
                const local = inLibrary(item);
                const snippet =
                  q !== "" && item.transcript ? transcriptSnippet(item.transcript, normaliseSearch(q)) : null;
                const out = playing?.id === item.id && playing.where === "out";
                const spk = playing?.id === item.id && playing.where === "speaker";
                return (
                  <li
                    key={item.id}
                    className={`pack-row${selecting && picked.has(item.id) ? " picked" : ""}${enter ? " enter" : ""}`}
                    style={enter ? { animationDelay: `${index * 0.024}s` } : undefined}
                    data-id={item.id}
                    data-pos={pos + 1}
                    onClickCapture={(e) => {
                      if (!selecting || bulkBusy) return;
                      e.preventDefault();
                      e.stopPropagation();
                      pickRow(item.id, e.shiftKey, shownIds);
                    }}
                  >
                    {selecting ? (
                      <input
                        type="checkbox"
                        className="num pick"
                        aria-label={item.name}
                        checked={picked.has(item.id)}
                        readOnly
                        tabIndex={-1}
                      />
                    ) : (
                      <span className="num">{pos + 1}</span>
                    )}
                    <button
                      type="button"
                      className="play"
                      aria-label={out ? t("cloud.stopPreview") : t("pack.playOut", { name: item.name })}
                      onClick={() => void play(item, "out")}
                    >
                      {out ? "■" : "▶"}
                    </button>
                    <span className="name">
                      {item.name}
                      {snippet ? (
                        <span className="snippet">
                          “{snippet.before}
                          <mark>{snippet.hit}</mark>
                          {snippet.after}”
                        </span>
                      ) : null}
                    </span>
                    <span className="who">
                      <Avatar user={item.added_by} />
                      {item.added_by?.name ?? ""}
                    </span>
                    <span className="when">{item.added_at > 0 ? relativeTime(item.added_at, now, t) : ""}</span>
                    <span className="dur">{durationText(item.duration_ms, t, lang)}</span>
                    <button
                      type="button"
                      className="listen"
                      aria-label={spk ? t("cloud.stopPreview") : t("cloud.preview", { name: item.name })}
                      onClick={() => void play(item, "speaker")}
                    >
                      {spk ? "■" : "🎧"}
                    </button>
                    {local ? (
                      <span className="in-library">✓ {t("pack.inLibrary")}</span>
                    ) : (
                      <button
                        type="button"
                        className="add"
                        disabled={adding.has(item.id)}
                        onClick={() => void add(item)}
                      >
                        {t("cloud.add")}
                      </button>
                    )}
                    {editor ? (
                      <button
                        type="button"
                        className="remove"
                        aria-label={t("pack.removeSound")}
                        onClick={() => void removeItem(item)}
                      >
                        ✕
                      </button>
                    ) : null}
                  </li>
                );
              })}
            </ol>
          </>
        )}
      </section>
      {dialog === "add" ? (
        <AddSoundsDialog
          api={api}
          t={t}
          lang={lang}
          pack={pack}
          sounds={props.sounds}
          notify={notify}
          onPack={(r) => {
            take(r);
            void sync(false);
          }}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog === "invite" ? (
        <InviteDialog api={api} t={t} pack={pack} notify={notify} onPack={take} onClose={() => setDialog(null)} />
      ) : null}
      {editing ? (
        <PackEditor
          api={api}
          t={t}
          pack={pack}
          notify={notify}
          onSaved={(p) => {
            take(p);
            changed();
          }}
          onDeleted={() => {
            changed();
            props.onBack();
          }}
          onClose={() => setEditing(false)}
        />
      ) : null}
    </div>
  );
}
