// The library: header, category column, the virtualised list and the
// footer. Its design is the least a user needs to keep and play sounds.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { errorText } from "../api";
import { useFrame } from "../frame/context";
import { Icon } from "../settings/icons";
import { scrollToRow, visibleRows } from "../shared/virtual";
import { Segmented } from "../widgets/Segmented";
import { ConfirmDelete, HotkeyPopover } from "./Dialogs";
import {
  baseName,
  type Filter,
  rankByMatch,
  rowSnippet,
  type Sound,
  type SoundKind,
  type SoundTarget,
  visibleSounds,
} from "./model";
import { RecordButton } from "./Recorder";
import { TtsButton } from "./TtsDialog";
import { matchScore, normaliseSearch } from "../shared/search";
import { BulkBar, type BulkActions } from "./BulkBar";
import { importInBatches, type ImportSummary } from "./importer";
import { clickSelect, kNoSelection, pruneSelection, selectAll, selectedInOrder, type Selection } from "./selection";
import { nextSort, readSort, sortRows, type SortKey, type SortState, writeSort } from "./sort";
import { SoundDetails } from "./SoundDetails";
import { SoundEditor } from "./SoundEditor";
import { DuplicatesScreen } from "./DuplicatesScreen";
import { VoiceChangerScreen } from "../voice/VoiceChangerScreen";
import { Sidebar } from "./Sidebar";
import { kRowHeight, type RowActions, SoundRow } from "./SoundRow";
import { ShortcutsScreen } from "../shortcuts/ShortcutsScreen";
import { useLibrary } from "./useLibrary";
import { undoTrashAction } from "./trashUndo";
import { AddFromLinkDialog } from "../link/AddFromLinkDialog";
import { CloudScreen } from "../cloud/CloudScreen";
import { useCloudAccount } from "../cloud/account";
import { AccountChip } from "../cloud/AccountChip";
import { ShareDialog } from "../cloud/ShareDialog";
import type { CloudWant } from "../cloud/CloudScreen";
import { parseDeepLink } from "../cloud/model";
import { useCloudFrame } from "../cloud/useCloudFrame";
import { CommunityDialog, useCommunityCheck } from "../cloud/Community";
import { type LocalPack, readLocalPacks } from "../cloud/packs";
import { PackCover } from "../cloud/PackTile";
import { TransportBar } from "./TransportBar";

export const kAudioExtensions = [
  "wav",
  "mp3",
  "ogg",
  "opus",
  "flac",
  "m4a",
  "aac",
  "aif",
  "aiff",
  "caf",
  "mka",
  "webm",
];

// The refused files a summary names before it says how many more there are.
const kRefusedShown = 3;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const kColumns: readonly [SortKey, string, string][] = [
  ["name", "cell-name", "lib.col.name"],
  ["category", "cell-category", "lib.col.category"],
  ["duration", "cell-duration", "lib.col.duration"],
  ["last_played", "cell-last", "lib.col.lastPlayed"],
  ["play_count", "cell-plays", "lib.col.plays"],
  ["added", "cell-added", "lib.col.added"],
];

function isTyping(el: Element | null): boolean {
  return (
    el instanceof HTMLInputElement ||
    el instanceof HTMLTextAreaElement ||
    (el instanceof HTMLElement && el.isContentEditable)
  );
}

export function LibraryScreen() {
  const frame = useFrame();
  const { api, t, lang, notify } = frame;
  const warn = useCallback((text: string) => notify({ text, tone: "warn" }), [notify]);
  const { lib, loaded, voices, reload } = useLibrary(api, warn);
  const account = useCloudAccount(api, t, notify);
  // The list region shows the library or the cloud screen.
  const [view, setView] = useState<"library" | "cloud" | "voice">("library");
  const [cloudWant, setCloudWant] = useState<CloudWant | null>(null);
  // The pack page's name while it is shown: the search looks in it.
  const [searchScope, setSearchScope] = useState<string | null>(null);
  const cloudFrame = useCloudFrame(api, t, account, notify, {
    openInbox: () => {
      setView((v) => {
        if (v !== "cloud") setQuery("");
        return "cloud";
      });
      setCloudWant((w) => ({ tab: "inbox", seq: (w?.seq ?? 0) + 1 }));
    },
    packsChanged: () => void reload(),
  });

  // Ready: the first account status and the library's first load answered.
  const cloudUserId = account.status?.user?.id ?? null;
  const community = useCommunityCheck(api, cloudUserId, account.status !== null && loaded);

  // Links from the browser: at start and whenever the shell has one.
  useEffect(() => {
    const take = () => {
      api.takePendingLink().then(
        (text) => {
          const link = typeof text === "string" ? parseDeepLink(text) : null;
          if (!link) return;
          setView((v) => {
            if (v !== "cloud") setQuery("");
            return "cloud";
          });
          setCloudWant((w) => {
            const seq = (w?.seq ?? 0) + 1;
            if (link.kind === "pack") return { tab: "packs", seq, pack: link.id };
            if (link.kind === "sound") return { tab: "market", seq, code: link.id };
            return { tab: "discord", seq };
          });
        },
        () => {},
      );
    };
    take();
    const sub = api.onEvent("deep-link", take);
    return () => sub.end();
  }, [api]);

  const [filter, setFilter] = useState<Filter>({ kind: "all" });
  // The packs followed here, read again with every library load (a pack's
  // change reloads the library).
  const [localPacks, setLocalPacks] = useState<readonly LocalPack[]>([]);
  const [packsLoaded, setPacksLoaded] = useState(false);
  useEffect(() => {
    if (!loaded) return;
    let live = true;
    api.core.packsList().then(
      (v) => {
        if (!live) return;
        setLocalPacks(readLocalPacks(v));
        setPacksLoaded(true);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [api, lib, loaded]);
  const sidePacks = useMemo(() => ({ api, list: localPacks }), [api, localPacks]);
  const [query, setQuery] = useState("");
  // The focused row follows its sound through reloads; the index is the
  // fallback when that sound went away.
  const [focusId, setFocusId] = useState<number | null>(null);
  const [focusFallback, setFocusFallback] = useState(0);
  const [renaming, setRenaming] = useState<number | null>(null);
  const [sort, setSortState] = useState<SortState>(() => readSort(storage()));
  const setSort = useCallback((next: SortState) => {
    setSortState(next);
    writeSort(storage(), next);
  }, []);
  const [selection, setSelection] = useState<Selection>(kNoSelection);
  const [detailsFor, setDetailsFor] = useState<number | null>(null);
  const [editFor, setEditFor] = useState<number | null>(null);
  const [dupsOpen, setDupsOpen] = useState(false);
  const [importing, setImporting] = useState<{ done: number; total: number } | null>(null);
  const [bulkBusy, setBulkBusy] = useState(false);
  const [hotkeyFor, setHotkeyFor] = useState<Sound | null>(null);
  const [deleteFor, setDeleteFor] = useState<Sound | null>(null);
  const [shareFor, setShareFor] = useState<Sound | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [linkOpen, setLinkOpen] = useState(false);
  const [dragDepth, setDragDepth] = useState(0);
  const dragging = dragDepth > 0;
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(600);

  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  // The frame's "show missing sounds".
  useEffect(() => {
    if (frame.showMissing.seq > 0) setFilter({ kind: "missing" });
  }, [frame.showMissing]);
  useEffect(() => {
    if (frame.showAll.seq === 0) return;
    setView("library");
    setQuery("");
    setFilter({ kind: "all" });
  }, [frame.showAll]);

  // A filter entry that went away (its last sound was removed) falls back.
  useEffect(() => {
    if (filter.kind === "missing" && lib.missing === 0 && loaded) setFilter({ kind: "all" });
    if (filter.kind === "uncategorised" && lib.uncategorised === 0 && loaded) setFilter({ kind: "all" });
    if (filter.kind === "category" && !lib.byId.has(filter.id) && loaded) setFilter({ kind: "all" });
    if (filter.kind === "pack" && packsLoaded && !localPacks.some((p) => p.id === filter.id))
      setFilter({ kind: "all" });
  }, [filter, lib, loaded, localPacks, packsLoaded]);

  const rows = useMemo(
    () => rankByMatch(lib, sortRows(lib, visibleSounds(lib, filter, query), sort), query),
    [lib, filter, query, sort],
  );
  const order = useMemo(() => rows.map((i) => lib.sounds[i]!.id), [rows, lib]);
  // Picks follow what is shown: a sound removed or filtered away drops out.
  useEffect(() => setSelection((sel) => pruneSelection(sel, order)), [order]);
  const picked = useMemo(() => selectedInOrder(selection, order), [selection, order]);
  const focus = useMemo(() => {
    if (rows.length === 0) return -1;
    if (focusId !== null) {
      const at = rows.findIndex((i) => lib.sounds[i]!.id === focusId);
      if (at >= 0) return at;
    }
    return Math.min(focusFallback, rows.length - 1);
  }, [rows, lib, focusId, focusFallback]);
  const focusedSound = focus >= 0 ? lib.sounds[rows[focus]!]! : null;
  const setFocusIndex = useCallback(
    (i: number) => {
      setFocusFallback(i);
      const si = rows[i];
      setFocusId(si === undefined ? null : lib.sounds[si]!.id);
    },
    [rows, lib],
  );

  useLayoutEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const measure = () => setViewHeight(el.clientHeight || 600);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const moveFocus = useCallback(
    (index: number) => {
      if (rows.length === 0) return;
      const i = Math.max(0, Math.min(rows.length - 1, index));
      setFocusIndex(i);
      const id = lib.sounds[rows[i]!]!.id;
      setSelection({ ids: new Set([id]), anchor: id });
      const el = listRef.current;
      if (el) {
        const next = scrollToRow(i, el.scrollTop, el.clientHeight - kRowHeight, kRowHeight);
        if (next !== el.scrollTop) el.scrollTop = next;
      }
    },
    [lib, rows, setFocusIndex],
  );

  // A sound the window just made (a recording, a text spoken) is shown
  // and picked even where the list was narrowed: a search its name does not
  // match is cleared, and the missing sounds' or a pack's view gives way to
  // the whole library (a category's view keeps it: the sound went there).
  const [reveal, setReveal] = useState<number | null>(null);
  const revealSound = useCallback((s: Sound) => {
    setQuery((q) => (matchScore(normaliseSearch(q), normaliseSearch(s.name), null, null) > 0 ? q : ""));
    setFilter((f) =>
      f.kind === "missing" || f.kind === "pack" || (f.kind === "category" && s.category_id === null)
        ? { kind: "all" }
        : f,
    );
    setView("library");
    setFocusId(s.id);
    setReveal(s.id);
  }, []);
  useEffect(() => {
    if (reveal === null) return;
    const at = rows.findIndex((i) => lib.sounds[i]!.id === reveal);
    // Picked once its row is there: a pick made earlier would be pruned by
    // the list of the load before.
    if (at < 0) return;
    setReveal(null);
    setSelection({ ids: new Set([reveal]), anchor: reveal });
    const el = listRef.current;
    if (el) el.scrollTop = scrollToRow(at, el.scrollTop, el.clientHeight - kRowHeight, kRowHeight);
  }, [reveal, rows, lib]);
  const newSoundCategory = useMemo(() => {
    if (filter.kind !== "category") return null;
    const c = lib.byId.get(filter.id);
    return c ? { id: c.id, name: c.name } : null;
  }, [filter, lib]);

  // --- actions ---------------------------------------------------------

  const play = useCallback(
    (s: Sound) => void api.core.play({ id: s.id }).catch((e: unknown) => warn(errorText(e))),
    [api, warn],
  );
  const stop = useCallback(
    (s: Sound) => {
      for (const v of voices.forSound(s.id))
        api.core.stop({ voice: v.voice }).catch((e: unknown) => warn(errorText(e)));
    },
    [api, voices, warn],
  );
  const stopAll = () => void api.core.stopAll().catch((e: unknown) => warn(errorText(e)));

  // Playing rows show their elapsed time: one clock for all of them, running
  // only while a voice plays.
  const [now, setNow] = useState(() => Date.now());
  const running = voices.voices().some((v) => !v.paused);
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const h = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(h);
  }, [running]);

  const summarise = useCallback(
    (sum: ImportSummary) => {
      for (const s of sum.already) notify({ text: t("lib.already", { name: s.name }), tone: "info" });
      const f = sum.refused.length;
      if (f === 0) {
        if (sum.added > 0) notify({ text: t("lib.added", { n: sum.added }), tone: "info" });
        return;
      }
      const named = sum.refused
        .slice(0, kRefusedShown)
        .map((err) => t("lib.importError", { file: baseName(err.path), error: err.error }));
      if (f > kRefusedShown) named.push(t("lib.refusedMore", { n: f - kRefusedShown }));
      warn(t("lib.addedRefused", { n: sum.added, f, list: named.join("; ") }));
    },
    [notify, t, warn],
  );

  const importPaths = useCallback(
    async (paths: string[]) => {
      if (paths.length === 0) return;
      setImporting({ done: 0, total: Math.ceil(paths.length / 50) });
      try {
        const sum = await importInBatches(
          (part) => api.core.soundsImport({ paths: part }),
          paths,
          new Set(lib.sounds.map((s) => s.id)),
          (done, total) => setImporting({ done, total }),
          errorText,
        );
        summarise(sum);
      } finally {
        setImporting(null);
      }
    },
    [api, lib.sounds, summarise],
  );

  const openImport = useCallback(async () => {
    let paths: string[] | null;
    try {
      paths = await api.dialogOpenMany({
        title: t("lib.dialogTitle"),
        filters: [
          { name: t("lib.filterAudio"), extensions: kAudioExtensions },
          { name: t("lib.filterAll"), extensions: ["*"] },
        ],
      });
    } catch (e) {
      warn(errorText(e));
      return;
    }
    if (paths) await importPaths(paths);
  }, [api, importPaths, t, warn]);

  useEffect(() => {
    const sub = api.onEvent("files-dropped", (payload) => {
      setDragDepth(0);
      const paths = (payload as { paths?: unknown } | null)?.paths;
      if (Array.isArray(paths)) void importPaths(paths.filter((p): p is string => typeof p === "string"));
    });
    return () => sub.end();
  }, [api, importPaths]);

  const relink = useCallback(
    async (s: Sound) => {
      let path: string | null;
      try {
        path = await api.dialogOpen({
          title: t("lib.relinkTitle", { name: s.name }),
          default_path: s.path,
          filters: [
            { name: t("lib.filterAudio"), extensions: kAudioExtensions },
            { name: t("lib.filterAll"), extensions: ["*"] },
          ],
        });
        if (!path) return;
        await api.core.soundsRelink({ id: s.id, path });
        notify({ text: t("lib.relinked", { name: s.name }), tone: "info" });
      } catch (e) {
        warn(errorText(e));
      }
    },
    [api, notify, t, warn],
  );

  const actions: RowActions = useMemo(
    () => ({
      play,
      stop,
      rename: (s, name) => {
        api.core
          .soundsUpdate({ id: s.id, name })
          .then(() => setRenaming(null))
          .catch((e: unknown) => {
            setRenaming(null);
            warn(errorText(e));
          });
        listRef.current?.focus();
      },
      startRename: (s) => {
        setRenaming(s ? s.id : null);
        if (!s) listRef.current?.focus();
      },
      hotkey: (s) => setHotkeyFor(s),
      remove: (s) => setDeleteFor(s),
      share: (s) => setShareFor(s),
      focus: (i) => setFocusIndex(i),
      pick: (s, i, mods) => {
        setFocusIndex(i);
        setSelection((sel) => clickSelect(sel, order, s.id, mods));
      },
      favorite: (s) =>
        void api.core.soundsUpdate({ id: s.id, favorite: !s.favorite }).catch((e: unknown) => warn(errorText(e))),
      pause: (v) =>
        void api.core.pause({ voice: v.voice, paused: !v.paused }).catch((e: unknown) => warn(errorText(e))),
      seek: (v, ms) =>
        void api.core.seek({ voice: v.voice, ms: Math.round(ms) }).catch((e: unknown) => warn(errorText(e))),
      details: (s) => setDetailsFor(s.id),
      edit: (s) => setEditFor(s.id),
      relink: (s) => void relink(s),
      dragIds: (s) => (selection.ids.has(s.id) ? selectedInOrder(selection, order) : [s.id]),
    }),
    [api, order, play, relink, selection, setFocusIndex, stop, warn],
  );

  const setHotkey = (s: Sound, hotkey: string | null) => {
    setHotkeyFor(null);
    listRef.current?.focus();
    api.core.soundsUpdate({ id: s.id, hotkey }).catch((e: unknown) => warn(errorText(e)));
  };

  const remove = (s: Sound) => {
    setDeleteFor(null);
    listRef.current?.focus();
    api.core
      .soundsRemove({ id: s.id })
      .then(() =>
        notify({ text: t("lib.deleted", { name: s.name }), tone: "info", action: undoTrashAction(api, t, notify, s) }),
      )
      .catch((e: unknown) => warn(errorText(e)));
  };

  // Moves sounds to a category (null: none) with one "sounds.update_many";
  // the bulk bar uses it for the picked rows and the sidebar may for sounds
  // dropped on a category (kSoundDragType carries their ids).
  const moveToCategory = useCallback(
    async (ids: readonly number[], categoryId: number | null) => {
      if (ids.length === 0) return;
      try {
        const r = await api.core.soundsUpdateMany<{ updated?: number }>({ ids, category_id: categoryId });
        const name = categoryId === null ? t("lib.uncategorised") : (lib.byId.get(categoryId)?.name ?? "");
        notify({ text: t("lib.bulk.moved", { n: r.updated ?? 0, name }), tone: "info" });
      } catch (e) {
        warn(errorText(e));
      }
    },
    [api, lib.byId, notify, t, warn],
  );

  const bulkRun = useCallback(
    async (run: () => Promise<void>) => {
      setBulkBusy(true);
      try {
        await run();
      } catch (e) {
        warn(errorText(e));
      } finally {
        setBulkBusy(false);
      }
    },
    [warn],
  );
  const bulkUpdated = useCallback(
    (r: { updated?: number }) => notify({ text: t("lib.bulk.updated", { n: r.updated ?? 0 }), tone: "info" }),
    [notify, t],
  );
  const bulk: BulkActions = useMemo(
    () => ({
      move: (categoryId) => void bulkRun(() => moveToCategory(picked, categoryId)),
      target: (target: SoundTarget | null) =>
        void bulkRun(async () => bulkUpdated(await api.core.soundsUpdateMany({ ids: picked, target }))),
      volume: (volume) =>
        void bulkRun(async () => bulkUpdated(await api.core.soundsUpdateMany({ ids: picked, volume }))),
      kind: (kind: SoundKind | null) =>
        void bulkRun(async () => bulkUpdated(await api.core.soundsSetKind({ ids: picked, kind }))),
      trash: () =>
        void bulkRun(async () => {
          const r = await api.core.soundsRemoveMany<{ removed?: number; skipped?: number; missing?: number }>({
            ids: picked,
          });
          const n = r.removed ?? 0;
          const skipped = r.skipped ?? 0;
          const missing = r.missing ?? 0;
          if (skipped === 0 && missing === 0) notify({ text: t("lib.bulk.removed", { n }), tone: "info" });
          else warn(t("lib.bulk.removedSome", { n, skipped, missing }));
        }),
      clear: () => setSelection(kNoSelection),
    }),
    [api, bulkRun, bulkUpdated, moveToCategory, notify, picked, t, warn],
  );

  const selectFilter = useCallback((f: Filter) => {
    setFilter(f);
    setFocusId(null);
    setFocusFallback(0);
    if (listRef.current) listRef.current.scrollTop = 0;
  }, []);

  // --- keyboard --------------------------------------------------------

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (hotkeyFor || deleteFor) return;
      const ctrl = e.ctrlKey || e.metaKey;
      if ((e.key === "/" && !isTyping(document.activeElement)) || (ctrl && e.code === "KeyF")) {
        e.preventDefault();
        searchRef.current?.focus();
        searchRef.current?.select();
      } else if (ctrl && e.code === "KeyO") {
        e.preventDefault();
        void openImport();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [deleteFor, hotkeyFor, openImport]);

  const onListKey = (e: React.KeyboardEvent) => {
    if (renaming !== null) return;
    const page = Math.max(1, Math.floor(viewHeight / kRowHeight) - 1);
    const ctrl = e.ctrlKey || e.metaKey;
    switch (e.key) {
      case "ArrowDown":
        moveFocus(focus + 1);
        break;
      case "ArrowUp":
        moveFocus(focus - 1);
        break;
      case "PageDown":
        moveFocus(focus + page);
        break;
      case "PageUp":
        moveFocus(focus - page);
        break;
      case "Home":
        moveFocus(0);
        break;
      case "End":
        moveFocus(rows.length - 1);
        break;
      case "Enter":
        if (focusedSound) play(focusedSound);
        break;
      case " ":
        if (focusedSound) {
          if (voices.forSound(focusedSound.id).length > 0) stop(focusedSound);
          else play(focusedSound);
        }
        break;
      case "F2":
        if (focusedSound) setRenaming(focusedSound.id);
        break;
      case "Delete":
        if (focusedSound) setDeleteFor(focusedSound);
        break;
      case "Escape":
        if (selection.ids.size === 0) return;
        setSelection(kNoSelection);
        break;
      default:
        if (ctrl && e.code === "KeyA") {
          setSelection(selectAll(order));
          break;
        }
        if (ctrl && e.code === "KeyK") {
          if (focusedSound) setHotkeyFor(focusedSound);
          break;
        }
        if (frame.prefs.typeToSearch && e.key.length === 1 && !ctrl && !e.altKey && e.key.trim() !== "") {
          setQuery(e.key);
          searchRef.current?.focus();
          break;
        }
        return;
    }
    e.preventDefault();
  };

  // --- render ----------------------------------------------------------

  const win = visibleRows(scrollTop, viewHeight, kRowHeight, rows.length);
  const rendered = [];
  for (let i = win.first; i < win.end; ++i) {
    const s = lib.sounds[rows[i]!]!;
    const vs = voices.forSound(s.id);
    const voice = vs.length > 0 ? vs[vs.length - 1]! : null;
    rendered.push(
      <SoundRow
        key={s.id}
        sound={s}
        index={i}
        top={i * kRowHeight}
        category={s.category_id === null ? null : (lib.byId.get(s.category_id) ?? null)}
        playing={vs.length > 0}
        paused={vs.length > 0 && vs.every((v) => v.paused)}
        voice={voice}
        now={voice ? now : 0}
        focused={i === focus}
        selected={selection.ids.has(s.id)}
        renaming={renaming === s.id}
        snippet={rowSnippet(lib, rows[i]!, query)}
        actions={actions}
        t={t}
        lang={lang}
      />,
    );
  }

  const detailsSound = detailsFor === null ? null : (lib.sounds.find((x) => x.id === detailsFor) ?? null);
  const editSound = editFor === null ? null : (lib.sounds.find((x) => x.id === editFor) ?? null);

  let emptyText: string | null = loaded ? null : t("app.loading");
  if (loaded && rows.length === 0) {
    if (lib.sounds.length === 0) emptyText = t("lib.empty");
    else if (query.trim() !== "") emptyText = t("lib.noMatch", { q: query.trim() });
    else emptyText = t("lib.emptyFilter");
  }

  return (
    <div
      className="library"
      // Enter and leave come in pairs for every element crossed; the
      // outline stays while any enter is still open.
      onDragEnter={(e) => {
        if (e.dataTransfer.types.includes("Files")) setDragDepth((d) => d + 1);
      }}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes("Files")) e.preventDefault();
      }}
      onDragLeave={(e) => {
        if (e.dataTransfer.types.includes("Files")) setDragDepth((d) => Math.max(0, d - 1));
      }}
      onDrop={(e) => {
        // The shell reads the dropped paths; the page only drops the outline.
        e.preventDefault();
        setDragDepth(0);
      }}
    >
      <header className="header">
        <span className="brand">{t("app.name")}</span>
        <input
          ref={searchRef}
          className="search"
          type="search"
          placeholder={
            view === "cloud" && searchScope !== null ? t("search.in", { name: searchScope }) : t("lib.search")
          }
          aria-label={t("lib.search")}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setFocusId(null);
            setFocusFallback(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              if (query !== "") setQuery("");
              else listRef.current?.focus();
            } else if (e.key === "ArrowDown" || e.key === "Enter") {
              e.preventDefault();
              listRef.current?.focus();
            }
          }}
        />
        <button type="button" className="primary" data-tour="add" onClick={() => void openImport()}>
          {t("lib.add")}
        </button>
        <button
          type="button"
          data-open="duplicates"
          className="icon-btn"
          aria-label={t("dup.open")}
          title={t("dup.open")}
          onClick={() => setDupsOpen(true)}
        >
          <Icon name="copies" />
        </button>
        <button
          type="button"
          data-open="link"
          data-tour="tools"
          className="icon-btn"
          aria-label={t("link.open")}
          title={t("link.open")}
          onClick={() => setLinkOpen(true)}
        >
          <Icon name="links" />
        </button>
        <RecordButton category={newSoundCategory} onSaved={revealSound} />
        <TtsButton category={newSoundCategory} onSaved={revealSound} />
        <button type="button" data-open="settings" data-tour="settings" onClick={() => frame.openSettings(null)}>
          {t("set.title")}
        </button>
        {frame.pieces.doctorPanel ? (
          <button
            type="button"
            data-open="doctor"
            className="doc-open"
            data-lamp={frame.doctor.lamp ?? ""}
            onClick={frame.doctor.open}
          >
            {frame.doctor.lamp ? <span className={`lamp lamp-${frame.doctor.lamp}`} aria-hidden="true" /> : null}
            {t("health.title")}
          </button>
        ) : null}
        {frame.pieces.translatorSetup ? (
          <button
            type="button"
            data-open="translator"
            className="icon-btn"
            aria-label={t("mt.open")}
            title={t("mt.open")}
            onClick={() => frame.openSettings("mt")}
          >
            <Icon name="mt" />
          </button>
        ) : null}
        <button type="button" data-open="shortcuts" data-tour="shortcuts" onClick={() => setShortcutsOpen(true)}>
          {t("sc.title")}
        </button>
        <button type="button" disabled={voices.count === 0} onClick={stopAll}>
          {t("lib.stopAll")}
        </button>
        <AccountChip account={account} t={t} />
        <Segmented
          label={t("lang.label")}
          value={lang}
          onChange={frame.setLang}
          options={[
            { value: "tr", label: t("lang.tr"), lang: "tr" },
            { value: "en", label: t("lang.en"), lang: "en" },
          ]}
        />
      </header>
      {linkOpen ? <AddFromLinkDialog categories={lib.categories} onClose={() => setLinkOpen(false)} /> : null}
      {community.show && cloudUserId !== null ? (
        <CommunityDialog api={api} t={t} userId={cloudUserId} notify={notify} onClose={community.close} />
      ) : null}
      {shareFor ? (
        <ShareDialog
          api={api}
          t={t}
          lang={lang}
          sound={shareFor}
          category={shareFor.category_id !== null ? (lib.byId.get(shareFor.category_id) ?? null) : null}
          account={account}
          notify={notify}
          onClose={() => setShareFor(null)}
        />
      ) : null}
      {shortcutsOpen ? (
        <ShortcutsScreen
          sounds={lib.sounds}
          categories={lib.byId}
          onSound={(id, hotkey) => api.core.soundsUpdate({ id, hotkey })}
          onClose={() => setShortcutsOpen(false)}
        />
      ) : null}
      <Sidebar
        lib={lib}
        filter={filter}
        t={t}
        onSelect={(f) => {
          if (view !== "library") {
            setView("library");
            setQuery("");
          }
          selectFilter(f);
        }}
        voice={{
          selected: view === "voice",
          onSelect: () => setView("voice"),
        }}
        packs={sidePacks}
        cloud={{
          selected: view === "cloud",
          badge: cloudFrame.inbox.length,
          onSelect: () => {
            if (view !== "cloud") setQuery("");
            setView("cloud");
          },
        }}
      />
      {view === "cloud" ? (
        <main className="list-wrap cloud-wrap">
          <CloudScreen
            api={api}
            t={t}
            lang={lang}
            account={account}
            query={query}
            sounds={lib.sounds}
            categories={lib.categories}
            notify={notify}
            onAdded={() => void reload()}
            onPacksChanged={() => void reload()}
            marketRev={cloudFrame.marketRev}
            inboxRev={cloudFrame.inboxRev}
            inboxCount={cloudFrame.inbox.length}
            want={cloudWant}
            onScope={setSearchScope}
            clearQuery={() => setQuery("")}
          />
        </main>
      ) : null}
      {view === "voice" ? (
        <main className="list-wrap voice-wrap">
          <VoiceChangerScreen />
        </main>
      ) : null}
      {/* Kept mounted under the cloud screen: its list keeps its scroll and size watch. */}
      <main className="list-wrap" style={view !== "library" ? { display: "none" } : undefined}>
        {filter.kind === "pack" ? (
          <PackStrip
            pack={localPacks.find((p) => p.id === filter.id) ?? null}
            id={filter.id}
            count={lib.sounds.filter((s) => s.pack_id === filter.id).length}
            onOpen={() => {
              setQuery("");
              setView("cloud");
              setCloudWant((w) => ({ tab: "packs", seq: (w?.seq ?? 0) + 1, pack: filter.id }));
            }}
          />
        ) : null}
        {picked.length >= 2 ? (
          <BulkBar count={picked.length} tree={lib.tree} busy={bulkBusy} actions={bulk} t={t} />
        ) : null}
        <div className="list-head" role="row" data-tour="view">
          <span className="cell-play" />
          <span className="cell-fav" />
          {kColumns.map(([key, cls, label]) => (
            <span
              key={key}
              role="columnheader"
              className={cls}
              aria-sort={sort.key === key ? (sort.desc ? "descending" : "ascending") : "none"}
            >
              <button type="button" className="sort-btn" data-sort={key} onClick={() => setSort(nextSort(sort, key))}>
                {t(label)}
                {sort.key === key ? <span aria-hidden="true">{sort.desc ? " ▼" : " ▲"}</span> : null}
              </button>
            </span>
          ))}
          <span className="cell-hotkey">{t("lib.col.hotkey")}</span>
          <span className="cell-menu" />
        </div>
        <div
          ref={listRef}
          className="list grid-area"
          data-tour="pads"
          role="grid"
          aria-multiselectable="true"
          tabIndex={0}
          aria-label={t("lib.all")}
          aria-rowcount={rows.length}
          aria-activedescendant={focusedSound ? `row-${focusedSound.id}` : undefined}
          onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
          onKeyDown={onListKey}
        >
          <div className="list-body" style={{ height: `${rows.length * kRowHeight}px` }}>
            {rendered}
          </div>
          {emptyText ? <p className="empty">{emptyText}</p> : null}
        </div>
      </main>
      <footer className="footer">
        {view === "library" ? (
          <span className="count">{t("lib.count", { shown: rows.length, total: lib.sounds.length })}</span>
        ) : null}
        {importing ? (
          <span className="importing" role="status">
            {t("lib.importing", importing)}
          </span>
        ) : null}
        <TransportBar playing={voices.count} onStopAll={stopAll} />
        {frame.offline ? (
          <span className="offline" role="status">
            {t("lib.offline")}
          </span>
        ) : null}
      </footer>
      {dragging ? (
        <div className="drop-outline" aria-hidden="true">
          <span>{t("lib.drop")}</span>
        </div>
      ) : null}
      {hotkeyFor ? (
        <HotkeyPopover
          api={api}
          sound={hotkeyFor}
          t={t}
          onSet={(h) => setHotkey(hotkeyFor, h)}
          onClose={() => {
            setHotkeyFor(null);
            listRef.current?.focus();
          }}
        />
      ) : null}
      {detailsSound ? (
        <SoundDetails
          sound={detailsSound}
          t={t}
          update={(fields) =>
            void api.core.soundsUpdate({ id: detailsSound.id, ...fields }).catch((e: unknown) => warn(errorText(e)))
          }
          onEdit={() => {
            setDetailsFor(null);
            setEditFor(detailsSound.id);
          }}
          onClose={() => {
            setDetailsFor(null);
            listRef.current?.focus();
          }}
        />
      ) : null}
      {editSound ? (
        <SoundEditor
          key={editSound.id}
          sound={editSound}
          onClose={() => {
            setEditFor(null);
            listRef.current?.focus();
          }}
        />
      ) : null}
      {dupsOpen ? <DuplicatesScreen sounds={lib.sounds} onClose={() => setDupsOpen(false)} /> : null}
      {deleteFor ? (
        <ConfirmDelete
          sound={deleteFor}
          t={t}
          onYes={() => remove(deleteFor)}
          onNo={() => {
            setDeleteFor(null);
            listRef.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
}

// Above the sounds of a local pack: its tile, name, owner and count, and the
// way to its page.
function PackStrip(props: { pack: LocalPack | null; id: string; count: number; onOpen: () => void }) {
  const { api, t } = useFrame();
  const name = props.pack?.name ?? t("side.packs");
  return (
    <div className="pack-strip" data-id={props.id}>
      <PackCover api={api} id={props.id} name={name} cover={props.pack?.cover_url ?? null} size={56} />
      <div className="pack-strip-text">
        <strong className="pack-strip-name">{name}</strong>
        <span className="hint">
          {props.pack?.owner_name ? `${t("pack.by", { name: props.pack.owner_name })} · ` : ""}
          {t("pack.sounds", { n: props.count })}
        </span>
      </div>
      <button type="button" className="primary" onClick={props.onOpen}>
        {t("pack.page")}
      </button>
    </div>
  );
}
