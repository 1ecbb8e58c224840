// The Discord tab: the soundboards of the servers that have the bot, and
// Discord's default sounds, to preview and add to the library.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import type { NoticeInput } from "../frame/notices";
import type { Sound } from "../library/model";
import type { Translate } from "../texts";
import { cloudErrorText, tileLetter } from "./model";

interface BoardSound {
  id: string;
  name: string;
  emoji: string | null;
}
interface Guild {
  id: string;
  name: string;
  icon_url: string | null;
  sounds: BoardSound[];
}
interface Boards {
  guilds: Guild[];
  defaults: BoardSound[];
  invite_url: string | null;
}

const kPreviewMs = 5500;

function readSounds(v: unknown): BoardSound[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((s): s is BoardSound => typeof s === "object" && s !== null && typeof (s as BoardSound).id === "string")
    .map((s) => ({
      id: s.id,
      name: String(s.name ?? ""),
      emoji: typeof s.emoji === "string" && s.emoji !== "" ? s.emoji : null,
    }));
}

export function readBoards(v: unknown): Boards {
  const o = (typeof v === "object" && v !== null ? v : {}) as Record<string, unknown>;
  const guilds = Array.isArray(o.guilds) ? o.guilds : [];
  return {
    guilds: guilds
      .filter((g): g is Guild => typeof g === "object" && g !== null && typeof (g as Guild).id === "string")
      .map((g) => ({
        id: g.id,
        name: String(g.name ?? ""),
        icon_url: typeof g.icon_url === "string" ? g.icon_url : null,
        sounds: readSounds(g.sounds),
      })),
    defaults: readSounds(o.defaults),
    invite_url: typeof o.invite_url === "string" ? o.invite_url : null,
  };
}

function GuildIcon(props: { guild: Guild }) {
  const [failed, setFailed] = useState(false);
  if (props.guild.icon_url && !failed)
    return <img className="guild-icon" src={props.guild.icon_url} alt="" onError={() => setFailed(true)} />;
  return (
    <span className="guild-icon letter" aria-hidden="true">
      {tileLetter(props.guild.name)}
    </span>
  );
}

export function DiscordTab(props: {
  api: Api;
  t: Translate;
  sounds: readonly Sound[];
  notify: (n: NoticeInput) => void;
  onAdded: () => void;
}) {
  const { api, t, notify } = props;
  const [boards, setBoards] = useState<Boards | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState<ReadonlySet<string>>(new Set());
  const [preview, setPreview] = useState<{ id: string; voice: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tRef = useRef(t);
  tRef.current = t;

  const load = useCallback(() => {
    setError(null);
    api.cloud(cloudPaths.discordSoundboards()).then(
      (r) => setBoards(readBoards(r)),
      (e: unknown) => setError(cloudErrorText(e, tRef.current)),
    );
  }, [api]);

  useEffect(() => {
    load();
    // A server whose bot was just added in the browser shows on return.
    window.addEventListener("focus", load);
    return () => {
      window.removeEventListener("focus", load);
      if (timer.current) clearTimeout(timer.current);
    };
  }, [load]);

  const addedNames = useMemo(() => {
    const names = new Set<string>();
    for (const s of props.sounds) if (s.origin === "discord") names.add(s.name);
    return names;
  }, [props.sounds]);

  const togglePreview = async (s: BoardSound) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const was = preview;
    if (was) {
      setPreview(null);
      api.core.stop({ voice: was.voice }).catch(() => {});
      if (was.id === s.id) return;
    }
    try {
      const r = await api.core.cloudDiscordPreview<{ voice: number }>({ id: s.id });
      setPreview({ id: s.id, voice: r.voice });
      timer.current = setTimeout(() => setPreview(null), kPreviewMs);
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
  };

  const add = async (chosen: readonly BoardSound[]) => {
    const todo = chosen.filter((s) => !addedNames.has(s.name) && !adding.has(s.id));
    let done = 0;
    let last = "";
    for (const s of todo) {
      setAdding((m) => new Set(m).add(s.id));
      try {
        const r = await api.core.cloudDiscordAdd<{ name?: unknown }>({ id: s.id, name: s.name });
        last = typeof r?.name === "string" ? r.name : s.name;
        ++done;
        props.onAdded();
      } catch (e) {
        notify({ text: cloudErrorText(e, t), tone: "warn" });
        return;
      } finally {
        setAdding((m) => {
          const n = new Set(m);
          n.delete(s.id);
          return n;
        });
      }
    }
    if (done > 1) notify({ text: t("dcb.addedMany", { n: done }), tone: "info" });
    else if (done === 1) notify({ text: t("cloud.addedMsg", { name: last }), tone: "info" });
  };

  const invite = () => {
    if (!boards?.invite_url) return;
    api
      .invoke("open_discord_login", { url: boards.invite_url })
      .catch((e: unknown) => notify({ text: String(e instanceof Error ? e.message : e), tone: "warn" }));
  };

  const grid = (list: readonly BoardSound[]) => (
    <ul className="dcb-grid">
      {list.map((s) => {
        const added = addedNames.has(s.name);
        const busy = adding.has(s.id);
        const playing = preview?.id === s.id;
        return (
          <li key={s.id} className="dcb-sound" data-id={s.id}>
            <button
              type="button"
              className="play"
              aria-label={t("cloud.preview", { name: s.name })}
              onClick={() => void togglePreview(s)}
            >
              {playing ? "■" : (s.emoji ?? "▶")}
            </button>
            <span className="name" title={s.name}>
              {s.name}
            </span>
            <button type="button" className="add" disabled={added || busy} onClick={() => void add([s])}>
              {added ? t("cloud.added") : busy ? "…" : t("cloud.add")}
            </button>
          </li>
        );
      })}
    </ul>
  );

  if (error) {
    return (
      <div className="dcb">
        <p className="error" role="alert">
          {error}
        </p>
        <button type="button" onClick={load}>
          {t("app.retry")}
        </button>
      </div>
    );
  }
  if (!boards) return <p className="empty">{t("app.loading")}</p>;
  return (
    <div className="dcb">
      <section className="dcb-bot">
        <h3>{boards.guilds.length > 0 ? t("dcb.inviteMore") : t("dcb.inviteTitle")}</h3>
        <p className="hint">{t("dcb.inviteHint")}</p>
        <div className="dcb-bot-buttons">
          <button type="button" className="primary" disabled={!boards.invite_url} onClick={invite}>
            {t("dcb.invite")}
          </button>
          <button type="button" onClick={load}>
            {t("dcb.refresh")}
          </button>
        </div>
      </section>
      {boards.guilds.map((g) => (
        <section key={g.id} className="dcb-guild" data-guild={g.id}>
          <header>
            <GuildIcon guild={g} />
            <h3>{g.name}</h3>
            <span className="count">{t("dcb.count", { n: g.sounds.length })}</span>
            {g.sounds.some((s) => !addedNames.has(s.name)) ? (
              <button type="button" onClick={() => void add(g.sounds)}>
                {t("dcb.addAll")}
              </button>
            ) : null}
          </header>
          {g.sounds.length > 0 ? grid(g.sounds) : <p className="hint">{t("dcb.noSounds")}</p>}
        </section>
      ))}
      {boards.defaults.length > 0 ? (
        <section className="dcb-guild">
          <header>
            <h3>{t("dcb.defaults")}</h3>
          </header>
          {grid(boards.defaults)}
        </section>
      ) : null}
    </div>
  );
}
