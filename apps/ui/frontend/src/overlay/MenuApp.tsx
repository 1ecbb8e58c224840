// The in-game menu: the page of the overlay's window "menu". It opens over
// the game on "menu_toggle", plays sounds into the microphone and the
// headphones, and keeps no data of its own beyond "ui.menu".

import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import type { Api, CoreEvent } from "../api";
import { visibleRows } from "../shared/virtual";
import { detectPlatform, type Lang, makeT } from "../texts";
import {
  counts,
  faderShown,
  kColumns,
  kPitchPx,
  kTabs,
  type MenuCategory,
  menuKey,
  type MenuSound,
  packHue,
  packLetter,
  shownList,
  type Source,
  type Tab,
} from "./menu";
import { KeyCaps } from "../widgets/KeyCaps";
import "./overlay.css";

export const kMenuExitMs = 180;
const kFocusDelayMs = 60;
const kEntryMs = 900;
const kHoldEveryMs = 1000;
const kLiveSlackMs = 30;
const kVirtualRows = 8;

interface Pack {
  id: string;
  name: string;
  cover_url?: string | null;
}

interface Live {
  voice: number;
  start: number;
  dur: number;
  until: number;
}

type Settings = Record<string, unknown> & {
  target?: string;
  mic_volume?: number;
  speaker_volume?: number;
  voice?: { enabled?: boolean } & Record<string, unknown>;
};

function arr<T>(v: unknown): T[] {
  return Array.isArray(v) ? (v as T[]) : [];
}

function PackTile(props: { pack: Pack }) {
  const [failed, setFailed] = useState(false);
  const { pack } = props;
  if (pack.cover_url && !failed) {
    return <img className="gm-pack-cover" src={pack.cover_url} alt="" onError={() => setFailed(true)} />;
  }
  return (
    <span
      className="gm-pack-letter"
      style={{ background: `hsl(${packHue(pack.id)} 55% 42%)` }}
      data-hue={packHue(pack.id)}
    >
      {packLetter(pack.name)}
    </span>
  );
}

export function MenuApp(props: { api: Api; inShell: boolean }) {
  const { api, inShell } = props;
  const [lang, setLang] = useState<Lang>("tr");
  const platform = useMemo(() => detectPlatform(window.location.search, navigator.userAgent), []);
  const t = useMemo(() => makeT(lang, platform), [lang, platform]);
  const [open, setOpen] = useState(false);
  const [closing, setClosing] = useState(false);
  const [noFocus, setNoFocus] = useState(false);
  const [sounds, setSounds] = useState<MenuSound[]>([]);
  const [cats, setCats] = useState<MenuCategory[]>([]);
  const [settings, setSettings] = useState<Settings | null>(null);
  const [packs, setPacks] = useState<Pack[]>([]);
  const [source, setSource] = useState<Source>({ tab: "favorite", category: "any", pack: null });
  const [query, setQuery] = useState("");
  const [sel, setSel] = useState(0);
  const [closeOnPlay, setCloseOnPlay] = useState(false);
  const [live, setLive] = useState<Map<number, Live>>(new Map());
  const [entryAt, setEntryAt] = useState(0);
  const [scrollTop, setScrollTop] = useState(0);
  const [hasFocus, setHasFocus] = useState(() => document.hasFocus());
  const search = useRef<HTMLInputElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const openRef = useRef(false);
  const sourceRef = useRef(source);
  sourceRef.current = source;
  const closeOnPlayRef = useRef(closeOnPlay);
  closeOnPlayRef.current = closeOnPlay;
  const lastStarted = useRef<number | null>(null);

  const load = useCallback(() => {
    api.core.soundsList<unknown>().then(
      (v) => setSounds(arr<MenuSound>(v)),
      () => {},
    );
    api.core.categoriesList<unknown>().then(
      (v) => setCats(arr<MenuCategory>(v)),
      () => {},
    );
    api.core.settingsGet<Settings>().then(
      (v) => setSettings(v),
      () => {},
    );
    api.core.packsList<unknown>().then(
      (v) => setPacks(arr<Pack>(v)),
      () => {},
    );
    api.core.uiGet<unknown>({ key: "ui.lang" }).then(
      (v) => {
        if (v === "tr" || v === "en") setLang(v);
      },
      () => {},
    );
    api.core.uiGet<unknown>({ key: "ui.menu" }).then(
      (v) => {
        const m = v as { closeOnPlay?: unknown; tab?: unknown } | null;
        if (!m || typeof m !== "object") return;
        if (typeof m.closeOnPlay === "boolean") setCloseOnPlay(m.closeOnPlay);
        if (typeof m.tab === "string" && (kTabs as readonly string[]).includes(m.tab)) {
          setSource((s) => ({ ...s, tab: m.tab as Tab }));
        }
      },
      () => {},
    );
  }, [api]);

  const storeMenu = useCallback(
    (next: { closeOnPlay: boolean; tab: Tab }) => void api.core.uiSet({ key: "ui.menu", value: next }).catch(() => {}),
    [api],
  );

  const doOpen = useCallback(
    (nofocus: boolean) => {
      openRef.current = true;
      setHasFocus(document.hasFocus());
      setNoFocus(nofocus);
      setClosing(false);
      setOpen(true);
      load();
    },
    [load],
  );

  const close = useCallback(() => {
    if (!openRef.current) return;
    openRef.current = false;
    setOpen(false);
    setClosing(true);
    setTimeout(() => {
      setClosing(false);
      if (inShell) void api.invoke("menu_hide").catch(() => {});
    }, kMenuExitMs);
  }, [api, inShell]);

  const toggle = useCallback(() => {
    if (openRef.current) return close();
    if (!inShell) return doOpen(false);
    api.invoke<string>("menu_show").then(
      (answer) => {
        if (answer !== "none") doOpen(answer === "nofocus");
      },
      () => {},
    );
  }, [api, close, doOpen, inShell]);

  // Start: the data, and a request the core kept while it started us.
  useEffect(() => {
    document.documentElement.classList.add("ov");
    load();
    if (inShell) {
      api.core.menuTakePending<{ pending?: boolean }>().then(
        (r) => {
          if (r?.pending && !openRef.current) toggle();
        },
        () => {},
      );
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Events.
  useEffect(() => {
    const sub = api.onCoreEvent((ev: CoreEvent) => {
      switch (ev.type) {
        case "menu_toggle":
          toggle();
          break;
        case "settings_changed":
          if (ev.settings && typeof ev.settings === "object") setSettings(ev.settings as Settings);
          break;
        case "library_changed":
        case "resync":
          load();
          break;
        case "voice_started": {
          if (typeof ev.sound_id !== "number" || typeof ev.voice !== "number") break;
          const now = performance.now();
          const dur = ev.looped ? Infinity : typeof ev.duration_ms === "number" ? ev.duration_ms : 0;
          const id = ev.sound_id;
          const voice = ev.voice;
          lastStarted.current = id;
          setLive((m) => new Map(m).set(id, { voice, start: now, dur, until: now + dur }));
          break;
        }
        case "voice_stopped":
          setLive((m) => new Map([...m].filter(([, l]) => l.voice !== ev.voice)));
          break;
        case "all_stopped":
          setLive(new Map());
          break;
      }
    });
    return () => sub.end();
  }, [api, load, toggle]);

  // Ended voices leave 30 ms after the earliest end.
  useEffect(() => {
    const ends = [...live.values()].map((l) => l.until).filter((u) => Number.isFinite(u));
    if (ends.length === 0) return;
    const wait = Math.max(0, Math.min(...ends) - performance.now()) + kLiveSlackMs;
    const timer = setTimeout(() => {
      const now = performance.now();
      setLive((m) => new Map([...m].filter(([, l]) => l.until > now)));
    }, wait);
    return () => clearTimeout(timer);
  }, [live]);

  // Focus of the window.
  useEffect(() => {
    const on = () => setHasFocus(true);
    const off = () => {
      setHasFocus(false);
      close();
    };
    window.addEventListener("focus", on);
    window.addEventListener("blur", off);
    return () => {
      window.removeEventListener("focus", on);
      window.removeEventListener("blur", off);
    };
  }, [close]);

  // The hold: the core's hotkeys stay off while the focused menu is open.
  useEffect(() => {
    if (!open || noFocus || !hasFocus) return;
    void api.holdHotkeys(true, true).catch(() => {});
    const timer = setInterval(() => void api.holdHotkeys(true, true).catch(() => {}), kHoldEveryMs);
    return () => {
      clearInterval(timer);
      void api.holdHotkeys(false, true).catch(() => {});
    };
  }, [api, open, noFocus, hasFocus]);

  const listedSounds = useMemo(() => sounds.filter((s) => !s.missing), [sounds]);
  // Each opening (and a new list while open): a fresh start.
  useEffect(() => {
    if (!open) return;
    setQuery("");
    setSel(0);
    setEntryAt(performance.now());
    if (!listedSounds.some((s) => s.favorite)) {
      setSource((s) => (s.tab === "favorite" ? { ...s, tab: "all" } : s));
    }
    const timer = setTimeout(() => search.current?.focus(), kFocusDelayMs);
    return () => clearTimeout(timer);
  }, [open, listedSounds]);

  const shown = useMemo(() => shownList(sounds, cats, source, query), [sounds, cats, source, query]);
  const n = shown.length;
  const c = useMemo(() => counts(sounds, cats), [sounds, cats]);

  const play = useCallback(
    (s: MenuSound, preview: boolean) => {
      const l = live.get(s.id);
      if (!preview && l && l.until > performance.now()) {
        void api.core.stop({ voice: l.voice }).catch(() => {});
        return;
      }
      void api.core.play(preview ? { id: s.id, target: "speaker" } : { id: s.id }).catch(() => {});
      if (closeOnPlayRef.current && !preview) close();
    },
    [api, close, live],
  );

  const choose = (next: Source) => {
    setSource(next);
    setQuery("");
    setSel(0);
    setEntryAt(performance.now());
    if (grid.current) grid.current.scrollTop = 0;
    setScrollTop(0);
    storeMenu({ closeOnPlay: closeOnPlayRef.current, tab: next.tab });
  };

  const saveSettings = (next: Settings) => {
    setSettings(next);
    api.core.settingsSet<Settings>(next).then(
      (v) => setSettings(v),
      () => {},
    );
  };

  const star = (s: MenuSound) => {
    const favorite = !s.favorite;
    setSounds((l) => l.map((x) => (x.id === s.id ? { ...x, favorite } : x)));
    api.core.soundsUpdate({ id: s.id, favorite }).catch(() => load());
  };

  const onKey = (e: KeyboardEvent) => {
    const a = menuKey({ key: e.key, ctrl: e.ctrlKey, alt: e.altKey, meta: e.metaKey }, query, sel, n);
    if (!a) return;
    e.preventDefault();
    if (a.kind === "clear") setQuery("");
    else if (a.kind === "close") close();
    else if (a.kind === "select") setSel(a.index);
    else {
      setSel(a.index);
      const s = shown[a.index];
      if (s) play(s, false);
    }
  };

  // The keys work wherever the focus is in the window (also before the
  // search field has it).
  const onKeyRef = useRef(onKey);
  onKeyRef.current = onKey;
  useEffect(() => {
    if (!open) return;
    const handler = (e: KeyboardEvent) => onKeyRef.current(e);
    window.addEventListener("keydown", handler);
    return () => window.removeEventListener("keydown", handler);
  }, [open]);

  // Keep the selection in view.
  useEffect(() => {
    const g = grid.current;
    if (!g) return;
    const row = Math.floor(Math.min(sel, Math.max(0, n - 1)) / kColumns);
    const top = row * kPitchPx;
    if (top < g.scrollTop) g.scrollTop = top;
    else if (top + kPitchPx > g.scrollTop + g.clientHeight) g.scrollTop = top + kPitchPx - g.clientHeight;
  }, [sel, n]);

  if (!open && !closing) return null;

  const rows = Math.ceil(n / kColumns);
  const virtual = rows > kVirtualRows;
  const view = virtual
    ? visibleRows(scrollTop, grid.current?.clientHeight ?? 600, kPitchPx, rows)
    : { first: 0, end: rows };
  const entering = performance.now() - entryAt < kEntryMs;
  const liveIds = [...live.entries()].filter(([, l]) => l.until > performance.now());
  const playingName =
    liveIds.length > 0
      ? (sounds.find((s) => s.id === (live.has(lastStarted.current ?? -1) ? lastStarted.current : liveIds[0]![0]))
          ?.name ?? null)
      : null;
  const target = settings?.target ?? "both";
  const voiceOn = settings?.voice?.enabled === true;
  const tabKey: Record<Tab, string> = { favorite: "gm.fav", hotkey: "gm.hotkey", recent: "gm.recent", all: "gm.all" };
  const tabCount: Record<Tab, number> = { favorite: c.favorite, hotkey: c.hotkey, recent: c.recent, all: c.all };
  const empty =
    query.trim() !== ""
      ? t("gm.empty.search", { q: query.trim() })
      : c.all === 0
        ? t("gm.empty.all")
        : source.tab === "favorite"
          ? t("gm.empty.fav")
          : t("gm.empty.all");

  const pads: React.ReactNode[] = [];
  for (let r = view.first; r < view.end; r++) {
    for (let col = 0; col < kColumns; col++) {
      const i = r * kColumns + col;
      const s = shown[i];
      if (!s) break;
      const l = live.get(s.id);
      const isLive = l !== undefined && l.until > performance.now();
      pads.push(
        <div
          key={s.id}
          role="button"
          className={`gm-pad${i === sel ? " selected" : ""}${isLive ? " live" : ""}${entering && i < 25 ? " entering" : ""}`}
          style={{
            ...(virtual
              ? { position: "absolute", top: r * kPitchPx, left: `calc(${col} * 20%)`, width: "calc(20% - 8px)" }
              : {}),
            ...(entering && i < 25 ? { animationDelay: `${i * 18}ms` } : {}),
          }}
          data-testid="gm-pad"
          data-id={s.id}
          onClick={() => {
            setSel(i);
            play(s, false);
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            setSel(i);
            play(s, true);
          }}
        >
          {query === "" && i < 9 ? <span className="gm-num">{i + 1}</span> : null}
          <button
            className={`gm-star${s.favorite ? " on" : ""}`}
            aria-label={t(s.favorite ? "menu.unfavorite" : "menu.favorite")}
            title={t(s.favorite ? "menu.unfavorite" : "menu.favorite")}
            onClick={(e) => {
              e.stopPropagation();
              star(s);
            }}
          >
            ★
          </button>
          <span className="gm-name" title={s.name}>
            {s.name}
          </span>
          {isLive && Number.isFinite(l!.dur) ? (
            <span className="gm-drain" style={{ animationDuration: `${l!.dur}ms` }} />
          ) : null}
        </div>,
      );
    }
  }

  return (
    <div className="gm-stage" onContextMenu={(e) => e.preventDefault()}>
      <div className={`gm-panel${open ? "" : " leaving"}`} data-testid="gm-panel">
        <header className="gm-head">
          <span className={`gm-lamp${liveIds.length > 0 ? " on" : ""}`} />
          <strong>{t("app.name")}</strong>
          <span className="gm-now">{playingName ?? t("gm.count", { n: c.all })}</span>
          <button className="gm-stop" onClick={() => void api.core.stopAll().catch(() => {})}>
            {t("gm.stop")}
          </button>
        </header>
        <div className="gm-body">
          <nav className="gm-side">
            {kTabs.map((tab) => (
              <button
                key={tab}
                className={`gm-src${source.tab === tab && source.category === "any" && source.pack === null ? " on" : ""}`}
                data-tab={tab}
                onClick={() => choose({ tab, category: "any", pack: null })}
              >
                {t(tabKey[tab])} <span className="gm-n">{tabCount[tab]}</span>
              </button>
            ))}
            {cats.length > 0 ? <div className="gm-side-title">{t("gm.cats")}</div> : null}
            {cats
              .filter((cat) => cat.parent_id === null)
              .map((cat) => (
                <button
                  key={cat.id}
                  className={`gm-src${source.category === cat.id ? " on" : ""}`}
                  onClick={() => choose({ tab: "all", category: cat.id, pack: null })}
                >
                  {cat.name} <span className="gm-n">{c.categories.get(cat.id) ?? 0}</span>
                </button>
              ))}
            {cats.length > 0 ? (
              <button
                className={`gm-src${source.category === null ? " on" : ""}`}
                onClick={() => choose({ tab: "all", category: null, pack: null })}
              >
                {t("side.uncategorized")}
              </button>
            ) : null}
            {packs.length > 0 ? <div className="gm-side-title">{t("side.packs")}</div> : null}
            {packs.map((p) => (
              <button
                key={p.id}
                className={`gm-src gm-pack${source.pack === p.id ? " on" : ""}`}
                data-pack={p.id}
                onClick={() => choose({ tab: "all", category: "any", pack: p.id })}
              >
                <PackTile pack={p} />
                <span>{p.name}</span> <span className="gm-n">{c.packs.get(p.id) ?? 0}</span>
              </button>
            ))}
          </nav>
          <main className="gm-main">
            <input
              ref={search}
              className="gm-search"
              placeholder={t("gm.search")}
              value={query}
              onChange={(e) => {
                setQuery(e.target.value);
                setSel(0);
              }}
            />
            <div className="gm-grid" ref={grid} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
              {n === 0 ? (
                <div className="gm-empty">{empty}</div>
              ) : (
                <div
                  className={virtual ? "gm-pads virtual" : "gm-pads"}
                  style={virtual ? { height: rows * kPitchPx } : undefined}
                >
                  {pads}
                </div>
              )}
            </div>
          </main>
          <aside className="gm-controls">
            <div className="gm-side-title">{t("gm.out")}</div>
            {(["both", "mic", "speaker"] as const).map((v) => (
              <button
                key={v}
                className={`gm-target${target === v ? " on" : ""}`}
                onClick={() => settings && saveSettings({ ...settings, target: v })}
              >
                {t(`gm.target.${v}`)}
              </button>
            ))}
            {(["mic_volume", "speaker_volume"] as const).map((key) => (
              <label key={key} className="gm-fader">
                <span>{t(key === "mic_volume" ? "gm.micVol" : "gm.spkVol")}</span>
                <input
                  type="range"
                  min={0}
                  max={2}
                  step={0.05}
                  value={settings?.[key] ?? 1}
                  data-fader={key}
                  onChange={(e) => settings && saveSettings({ ...settings, [key]: Number(e.target.value) })}
                />
                <span className="gm-n">{faderShown(settings?.[key] ?? 1)}</span>
              </label>
            ))}
            <label className="gm-switch">
              <input
                type="checkbox"
                checked={voiceOn}
                onChange={() =>
                  settings && saveSettings({ ...settings, voice: { ...(settings.voice ?? {}), enabled: !voiceOn } })
                }
              />
              {t("gm.voice")}
            </label>
            <label className="gm-switch">
              <input
                type="checkbox"
                checked={closeOnPlay}
                onChange={() => {
                  const next = !closeOnPlay;
                  setCloseOnPlay(next);
                  storeMenu({ closeOnPlay: next, tab: sourceRef.current.tab });
                }}
              />
              {t("gm.closeOnPlay")}
            </label>
          </aside>
        </div>
        <footer className="gm-foot" data-testid="gm-foot">
          {noFocus ? (
            <>
              <KeyCaps hotkey="Esc" t={t} /> <span>{t("gm.nofocus")}</span>
            </>
          ) : (
            <>
              <KeyCaps hotkey="Left" t={t} />
              <KeyCaps hotkey="Right" t={t} /> {t("gm.keys.move")} <KeyCaps hotkey="Enter" t={t} /> {t("gm.keys.play")}{" "}
              <kbd className="keycap">{"1–9"}</kbd> {t("gm.keys.quick")} <KeyCaps hotkey="Esc" t={t} />{" "}
              {t("gm.keys.close")} · {t("gm.keys.right")}
            </>
          )}
        </footer>
      </div>
    </div>
  );
}
