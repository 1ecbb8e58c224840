// The share dialog for one local sound: it uploads the sound (the sharing
// rules first, once per account), then lists or unlists it, sends it to
// users and Discord channels, and shows its code.

import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import { useModalLayer } from "../frame/modal";
import type { NoticeInput } from "../frame/notices";
import type { Sound } from "../library/model";
import type { Category } from "../shared/categories";
import { durationText } from "../shared/format";
import type { Lang, Translate } from "../texts";
import { Toggle } from "../widgets/Toggle";
import type { CloudAccount } from "./account";
import { SignInButton } from "./SignInButton";
import { Avatar } from "./Avatar";
import {
  type CloudItem,
  cloudErrorText,
  type CloudUser,
  isSignedOutError,
  itemFamily,
  Latest,
  shareLink,
} from "./model";
import { addPick, dataCode, kMaxPicks, readDcSend, readUsers, showUsername, writeDcSend } from "./share";

const kDebounceMs = 220;
const kCopiedMs = 1600;
const kNoteChars = 140;

export interface ShareDialogProps {
  api: Api;
  t: Translate;
  lang: Lang;
  sound: Sound;
  category: Category | null;
  account: CloudAccount;
  notify: (n: NoticeInput) => void;
  onClose: () => void;
}

// Copies a share link, or the code where this build has no site address.
export async function copyShareLink(
  api: Api,
  t: Translate,
  notify: (n: NoticeInput) => void,
  kind: "s" | "p",
  id: string,
): Promise<void> {
  let site: string | null = null;
  try {
    const v = await api.invoke<unknown>("site_url");
    site = typeof v === "string" && v !== "" ? v : null;
  } catch {
    // A shell without the site address copies the code.
  }
  const link = shareLink(site, kind, id);
  const text = link ?? id;
  try {
    await api.invoke("clipboard_write", { text });
    notify({ text: link ? t("cloud.linkCopied") : t("cloud.noSite", { code: id }), tone: "info" });
  } catch {
    // The clipboard refused: the text itself, to copy by hand.
    notify({ text, tone: "info" });
  }
}

function Bars() {
  return (
    <div className="share-bars" aria-hidden="true">
      {Array.from({ length: 12 }, (_, i) => (
        <span key={i} style={{ animationDelay: `${i * 0.06}s` }} />
      ))}
    </div>
  );
}

function Terms(props: { t: Translate; accepting: boolean; onAccept: () => void; onFull: () => void }) {
  const { t } = props;
  return (
    <section className="share-terms" aria-label={t("terms.title")}>
      <h3>{t("terms.title")}</h3>
      <p>{t("terms.intro")}</p>
      <ul>
        <li>{t("terms.rights")}</li>
        <li>{t("terms.forbidden")}</li>
        <li>{t("terms.visible")}</li>
        <li>{t("terms.removal")}</li>
      </ul>
      <div className="dialog-buttons">
        <button type="button" className="link" onClick={props.onFull}>
          {t("terms.full")}
        </button>
        <button type="button" className="primary" disabled={props.accepting} onClick={props.onAccept}>
          {props.accepting ? <span className="spinner" aria-hidden="true" /> : null}
          {t("terms.accept")}
        </button>
      </div>
    </section>
  );
}

interface Guild {
  id: string;
  name: string;
}

function readNamed(v: unknown, key: string): Guild[] {
  const list = typeof v === "object" && v !== null ? (v as Record<string, unknown>)[key] : null;
  if (!Array.isArray(list)) return [];
  return list
    .filter((g): g is Guild => typeof g === "object" && g !== null && typeof (g as Guild).id === "string")
    .map((g) => ({ id: g.id, name: String(g.name ?? "") }));
}

function DiscordSend(props: {
  api: Api;
  t: Translate;
  item: CloudItem;
  moment: boolean;
  notify: (n: NoticeInput) => void;
}) {
  const { api, t, notify } = props;
  const stored = useRef(readDcSend(localStorage.getItem("tulmo.dcsend")));
  const [guilds, setGuilds] = useState<Guild[] | null>(null);
  const [guild, setGuild] = useState<string | null>(null);
  const [channels, setChannels] = useState<Guild[] | null>(null);
  const [channel, setChannel] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState<{ g: string; c: string } | null>(null);

  useEffect(() => {
    let live = true;
    api.cloud(cloudPaths.discordSoundboards()).then(
      (r) => {
        if (!live) return;
        const list = readNamed(r, "guilds");
        setGuilds(list);
        const want = stored.current?.g;
        setGuild(list.find((g) => g.id === want)?.id ?? list[0]?.id ?? null);
      },
      () => live && setGuilds([]),
    );
    return () => {
      live = false;
    };
  }, [api]);

  useEffect(() => {
    if (guild === null) return;
    let live = true;
    setChannels(null);
    api.cloud(cloudPaths.discordChannels({ guild })).then(
      (r) => {
        if (!live) return;
        const list = readNamed(r, "channels");
        setChannels(list);
        const want = stored.current?.c;
        setChannel(list.find((c) => c.id === want)?.id ?? list[0]?.id ?? null);
      },
      () => {
        if (!live) return;
        setChannels([]);
        setChannel(null);
      },
    );
    return () => {
      live = false;
    };
  }, [api, guild]);

  if (!guilds || guilds.length === 0) return null;
  const inList = channels !== null && channels.some((c) => c.id === channel);
  const already = sent !== null && sent.g === guild && sent.c === channel;

  const send = async () => {
    if (guild === null || channel === null) return;
    setSending(true);
    try {
      await api.cloud(cloudPaths.discordPost(), {
        guild_id: guild,
        channel_id: channel,
        sound_id: props.item.id,
        moment: props.moment,
      });
      const pair = { g: guild, c: channel };
      localStorage.setItem("tulmo.dcsend", writeDcSend(pair));
      stored.current = pair;
      setSent(pair);
      notify({ text: t("dcs.sent"), tone: "info" });
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    } finally {
      setSending(false);
    }
  };

  return (
    <section className="share-discord">
      <h3>{t("dcs.title")}</h3>
      <div className="dcs-row">
        <label>
          {t("dcs.server")}
          <select value={guild ?? ""} onChange={(e) => setGuild(e.target.value)}>
            {guilds.map((g) => (
              <option key={g.id} value={g.id}>
                {g.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t("dcs.channel")}
          {channels === null ? (
            <span className="spinner" aria-hidden="true" />
          ) : (
            <select value={channel ?? ""} disabled={channels.length === 0} onChange={(e) => setChannel(e.target.value)}>
              {channels.map((c) => (
                <option key={c.id} value={c.id}>
                  #{c.name}
                </option>
              ))}
            </select>
          )}
        </label>
        <button type="button" className="primary" disabled={sending || !inList || already} onClick={() => void send()}>
          {already ? t("dcs.done") : t("dcs.send")}
        </button>
      </div>
      <p className="hint">{channels !== null && channels.length === 0 ? t("dcs.noChannels") : t("dcs.hint")}</p>
    </section>
  );
}

function Friends(props: { api: Api; t: Translate; item: CloudItem; notify: (n: NoticeInput) => void }) {
  const { api, t, notify } = props;
  const [text, setText] = useState("");
  const [results, setResults] = useState<CloudUser[] | null>(null);
  const [picks, setPicks] = useState<CloudUser[]>([]);
  const [note, setNote] = useState("");
  const [sending, setSending] = useState(false);
  const latest = useRef(new Latest());
  const q = text.trim();

  useEffect(() => {
    const run = () => {
      const current = latest.current.begin();
      api.cloud(cloudPaths.users({ q })).then(
        (r) => current() && setResults(readUsers(r)),
        () => current() && setResults([]),
      );
    };
    if (q === "") {
      run();
      return;
    }
    const timer = setTimeout(run, kDebounceMs);
    return () => clearTimeout(timer);
  }, [api, q]);

  const shown = (results ?? []).filter((u) => !picks.some((p) => p.id === u.id));
  const hint = q !== "" ? t("share.searchHint") : shown.length > 0 ? t("share.recent") : t("share.searchHint");

  const send = async () => {
    setSending(true);
    const trimmed = note.trim();
    try {
      const body: Record<string, unknown> = { sound_id: props.item.id, to: picks.map((p) => p.id) };
      if (trimmed !== "") body.note = trimmed;
      const r = await api.cloud<{ sent?: unknown }>(cloudPaths.shares(), body);
      notify({ text: t("share.sent", { n: typeof r?.sent === "number" ? r.sent : picks.length }), tone: "info" });
      setPicks([]);
      setNote("");
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    } finally {
      setSending(false);
    }
  };

  return (
    <section className="share-friends">
      <h3>{t("share.friends")}</h3>
      {picks.length > 0 ? (
        <div className="chips picked">
          {picks.map((u) => (
            <button
              key={u.id}
              type="button"
              className="chip on"
              aria-label={t("share.remove", { name: u.name })}
              onClick={() => setPicks((l) => l.filter((p) => p.id !== u.id))}
            >
              <Avatar user={u} />
              {u.name}
            </button>
          ))}
        </div>
      ) : null}
      <input
        className="user-search"
        value={text}
        placeholder={t("share.searchUsers")}
        aria-label={t("share.searchUsers")}
        onChange={(e) => setText(e.target.value)}
      />
      <p className="hint">{hint}</p>
      {shown.length > 0 ? (
        <div className="chips results">
          {shown.map((u) => (
            <button
              key={u.id}
              type="button"
              className="chip"
              data-user={u.id}
              onClick={() => setPicks((l) => addPick(l, u, kMaxPicks))}
            >
              <Avatar user={u} />
              {u.name}
              {showUsername(u) ? <span className="username">@{u.username}</span> : null}
            </button>
          ))}
        </div>
      ) : q.length >= 2 && results !== null ? (
        <p className="hint">{t("share.noUsers")}</p>
      ) : null}
      {picks.length > 0 ? (
        <div className="share-send">
          <input
            value={note}
            maxLength={kNoteChars}
            placeholder={t("share.note")}
            aria-label={t("share.note")}
            onChange={(e) => setNote(e.target.value.slice(0, kNoteChars))}
          />
          <button type="button" className="primary" disabled={sending} onClick={() => void send()}>
            {sending ? <span className="spinner" aria-hidden="true" /> : null}
            {picks.length === 1 ? t("share.send") : t("share.sendN", { n: picks.length })}
          </button>
        </div>
      ) : null}
    </section>
  );
}

function Body(props: {
  api: Api;
  t: Translate;
  item: CloudItem;
  sound: Sound;
  notify: (n: NoticeInput) => void;
  onItem: (i: CloudItem) => void;
}) {
  const { api, t, item, notify } = props;
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const setPublic = async (pub: boolean) => {
    const before = item;
    props.onItem({ ...item, public: pub });
    try {
      const r = await api.cloud<CloudItem>(cloudPaths.soundUpdate({ id: item.id }), { public: pub });
      if (typeof r === "object" && r !== null && typeof r.id === "string") props.onItem({ ...before, ...r });
    } catch (e) {
      props.onItem(before);
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
  };

  const copyCode = async () => {
    try {
      await api.invoke("clipboard_write", { text: item.id });
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), kCopiedMs);
    } catch {
      notify({ text: item.id, tone: "info" });
    }
  };

  return (
    <>
      {item.mine ? (
        <Toggle
          label={t("share.public")}
          hint={t("share.publicHint")}
          checked={item.public}
          onChange={(v) => void setPublic(v)}
        />
      ) : (
        <p className="share-notmine">{t("share.notMine", { name: item.owner?.name ?? "?" })}</p>
      )}
      <Friends api={api} t={t} item={item} notify={notify} />
      <DiscordSend api={api} t={t} item={item} moment={props.sound.origin === "record"} notify={notify} />
      <section className="share-code">
        <h3>{t("share.code")}</h3>
        <div className="code-caps" aria-label={item.id}>
          {[...item.id].map((c, i) => (
            <kbd key={i} className="keycap">
              {c}
            </kbd>
          ))}
        </div>
        <div className="dialog-buttons">
          <button type="button" onClick={() => void copyCode()}>
            {copied ? t("cloud.copied") : t("cloud.copyCode")}
          </button>
          <button type="button" onClick={() => void copyShareLink(api, t, notify, "s", item.id)}>
            {t("cloud.copyLink")}
          </button>
        </div>
        <p className="hint">{t("share.codeHint")}</p>
      </section>
    </>
  );
}

export function ShareDialog(props: ShareDialogProps) {
  const { api, t, lang, sound, account, notify } = props;
  const userId = account.status?.user?.id ?? null;
  const pending = account.status?.login_pending === true;
  const [item, setItem] = useState<CloudItem | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [terms, setTerms] = useState(false);
  const [accepting, setAccepting] = useState(false);
  const [retry, setRetry] = useState(0);
  useModalLayer(props.onClose);

  // The texts and the account's callbacks as they are when an upload fails:
  // a change of them uploads nothing again.
  const uploadFailed = useEffectEvent((e: unknown) => {
    if (dataCode(e) === "terms_required") setTerms(true);
    else {
      if (isSignedOutError(e)) account.refresh();
      setError(cloudErrorText(e, t));
    }
  });
  // Once per signed-in user, and again after the rules were accepted: a new
  // status object for the same user uploads nothing.
  useEffect(() => {
    if (userId === null) return;
    let live = true;
    setError(null);
    setItem(null);
    api.core.cloudUpload<CloudItem>({ id: sound.id, public: false }).then(
      (r) => live && setItem(r),
      (e: unknown) => live && uploadFailed(e),
    );
    return () => {
      live = false;
    };
  }, [api, sound.id, userId, retry]);

  const accept = useCallback(async () => {
    setAccepting(true);
    try {
      await api.cloud(cloudPaths.terms(), { version: 1 });
      setTerms(false);
      setRetry((n) => n + 1);
    } catch (e) {
      setTerms(false);
      setError(dataCode(e) === "terms_outdated" ? t("terms.outdated") : cloudErrorText(e, t));
    } finally {
      setAccepting(false);
    }
  }, [api, t]);

  let body: React.ReactNode;
  if (userId === null) {
    body = (
      <div className="share-login">
        <p>{t("share.needLogin")}</p>
        <SignInButton account={account} pending={pending} t={t} />
        {pending ? <p className="hint">{t("cloud.loginWaiting")}</p> : null}
      </div>
    );
  } else if (terms) {
    body = (
      <Terms
        t={t}
        accepting={accepting}
        onAccept={() => void accept()}
        onFull={() =>
          void api.invoke("open_terms_page").catch((e: unknown) => notify({ text: cloudErrorText(e, t), tone: "warn" }))
        }
      />
    );
  } else if (error) {
    body = (
      <p className="error" role="alert">
        {error}
      </p>
    );
  } else if (!item) {
    body = (
      <div className="share-uploading" aria-busy="true">
        <Bars />
        <p>{t("share.uploading")}</p>
      </div>
    );
  } else {
    body = <Body api={api} t={t} item={item} sound={sound} notify={notify} onItem={setItem} />;
  }

  return (
    <div className="backdrop" onMouseDown={props.onClose}>
      <div
        className="dialog share-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t("share.title")}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <header className="share-head">
          <h2>{t("share.title")}</h2>
          <span className={`share-sound fam-${itemFamily(props.category?.name ?? null)}`}>{sound.name}</span>
          <span className="dur">{durationText(sound.duration_ms, t, lang)}</span>
        </header>
        <div className="share-body">{body}</div>
        <div className="dialog-buttons">
          <button type="button" onClick={props.onClose}>
            {t("share.done")}
          </button>
        </div>
      </div>
    </div>
  );
}
