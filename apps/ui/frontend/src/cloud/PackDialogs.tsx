// The pack page's two dialogs: editors add library sounds to the pack (a
// batch upload), and the owner invites or removes collaborators.

import { useEffect, useMemo, useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import { useModalLayer } from "../frame/modal";
import type { NoticeInput } from "../frame/notices";
import type { Sound } from "../library/model";
import { durationText } from "../shared/format";
import { normaliseSearch } from "../shared/search";
import type { Lang, Translate } from "../texts";
import { Avatar } from "./Avatar";
import { batchAdd, inPack } from "./batch";
import { cloudErrorText, Latest } from "./model";
import type { Pack } from "./packs";
import type { CloudUser } from "./model";
import { readUsers, showUsername } from "./share";

const kSearchDebounceMs = 220;

export interface AddSoundsDialogProps {
  api: Api;
  t: Translate;
  lang: Lang;
  pack: Pack;
  sounds: readonly Sound[];
  notify: (n: NoticeInput) => void;
  onPack: (reply: unknown) => void;
  onClose: () => void;
}

export function AddSoundsDialog(props: AddSoundsDialogProps) {
  const { api, t, lang, pack, notify } = props;
  const [text, setText] = useState("");
  const [picked, setPicked] = useState<ReadonlySet<number>>(new Set());
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const busy = useRef(false);
  const close = () => {
    if (!busy.current) props.onClose();
  };
  useModalLayer(close);

  const itemIds = useMemo(() => new Set((pack.items ?? []).map((i) => i.id)), [pack]);
  const itemNames = useMemo(() => new Set((pack.items ?? []).map((i) => i.name)), [pack]);
  const q = normaliseSearch(text.trim());
  const rows = useMemo(() => {
    const list = props.sounds.filter((s) => q === "" || normaliseSearch(s.name).includes(q));
    return list.map((s) => ({
      sound: s,
      has: inPack(s, itemIds, itemNames),
      disabled: s.missing || inPack(s, itemIds, itemNames),
    }));
  }, [props.sounds, q, itemIds, itemNames]);
  const selectable = rows.filter((r) => !r.disabled).map((r) => r.sound.id);
  const allPicked = selectable.length > 0 && selectable.every((id) => picked.has(id));
  const adding = progress !== null;

  const toggle = (id: number) =>
    setPicked((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });

  const run = async () => {
    const ids = [...picked];
    if (ids.length === 0 || busy.current) return;
    busy.current = true;
    setProgress({ done: 0, total: ids.length });
    const r = await batchAdd(
      {
        upload: (id, pub) => api.core.cloudUpload<{ id: string }>({ id, public: pub }),
        addItems: (soundIds, publish) =>
          api.changePack(pack.id, () =>
            api.cloud(cloudPaths.packItems({ id: pack.id }), { sound_ids: soundIds, publish }),
          ),
        wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      },
      ids,
      pack.public,
      (done, total) => setProgress({ done, total }),
    );
    if (r.hasPack) {
      props.onPack(r.pack);
      notify(
        r.failed > 0
          ? { text: t("pack.bulkAddedSome", { n: r.done, f: r.failed }), tone: "warn" }
          : { text: t("pack.bulkAdded", { n: r.done }), tone: "info" },
      );
    }
    if (r.firstError !== null) notify({ text: cloudErrorText(r.firstError, t), tone: "warn" });
    busy.current = false;
    props.onClose();
  };

  return (
    <div className="backdrop" onMouseDown={close}>
      <div
        className="dialog pack-add-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t("pack.addSound")}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <h2>{t("pack.addSound")}</h2>
        <p className="hint">{pack.public ? t("pack.addSoundPublicHint") : t("pack.addSoundPrivateHint")}</p>
        <input
          className="pick-search"
          value={text}
          disabled={adding}
          placeholder={t("pack.pickSearch")}
          aria-label={t("pack.pickSearch")}
          onChange={(e) => setText(e.target.value)}
        />
        {rows.length === 0 ? (
          <p className="empty">
            {text.trim() !== "" ? t("cloud.noMatch", { q: text.trim() }) : t("pack.noLocalSounds")}
          </p>
        ) : (
          <ul className="pick-list">
            {rows.map(({ sound, has, disabled }) => (
              <li key={sound.id} className={disabled ? "disabled" : ""} data-id={sound.id}>
                <label>
                  <input
                    type="checkbox"
                    disabled={disabled || adding}
                    checked={picked.has(sound.id)}
                    onChange={() => toggle(sound.id)}
                  />
                  <span className="name">{sound.name}</span>
                  <span className="dur">{has ? t("pack.inPack") : durationText(sound.duration_ms, t, lang)}</span>
                </label>
              </li>
            ))}
          </ul>
        )}
        {progress ? (
          <div className="pick-progress">
            <progress max={progress.total} value={progress.done} />
            <span>{t("pack.pickProgress", { n: progress.done, total: progress.total })}</span>
          </div>
        ) : null}
        <div className="dialog-buttons">
          {selectable.length > 0 ? (
            <button
              type="button"
              disabled={adding}
              onClick={() => setPicked(allPicked ? new Set() : new Set(selectable))}
            >
              {allPicked ? t("bulk.clear") : t("pack.pickAll", { n: selectable.length })}
            </button>
          ) : null}
          <span className="spacer" />
          <button type="button" disabled={adding} onClick={close}>
            {t("edit.cancel")}
          </button>
          <button type="button" className="primary" disabled={adding || picked.size === 0} onClick={() => void run()}>
            {picked.size > 0 ? t("pack.addN", { n: picked.size }) : t("pack.addSound")}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface InviteDialogProps {
  api: Api;
  t: Translate;
  pack: Pack;
  notify: (n: NoticeInput) => void;
  onPack: (reply: unknown) => void;
  onClose: () => void;
}

export function InviteDialog(props: InviteDialogProps) {
  const { api, t, pack, notify } = props;
  const [text, setText] = useState("");
  const [results, setResults] = useState<CloudUser[] | null>(null);
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const latest = useRef(new Latest());
  useModalLayer(() => props.onClose());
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
    const timer = setTimeout(run, kSearchDebounceMs);
    return () => clearTimeout(timer);
  }, [api, q]);

  const members = new Set([pack.owner?.id ?? "", ...pack.editors.map((e) => e.id)]);
  const offered = (results ?? []).filter((u) => !members.has(u.id));

  const mark = (id: string, on: boolean) =>
    setPending((s) => {
      const n = new Set(s);
      if (on) n.add(id);
      else n.delete(id);
      return n;
    });

  const post = async (user: CloudUser, remove: boolean) => {
    mark(user.id, true);
    try {
      const body: Record<string, unknown> = remove ? { user_id: user.id, remove: true } : { user_id: user.id };
      const r = await api.changePack(pack.id, () => api.cloud(cloudPaths.packEditors({ id: pack.id }), body));
      props.onPack(r);
      notify({
        text: remove ? t("pack.editorRemoved", { name: user.name }) : t("pack.invited", { name: user.name }),
        tone: "info",
      });
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    } finally {
      mark(user.id, false);
    }
  };

  return (
    <div className="backdrop" onMouseDown={props.onClose}>
      <div
        className="dialog pack-invite-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t("pack.addEditor")}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <h2>{t("pack.addEditor")}</h2>
        <p className="hint">{t("pack.inviteHint")}</p>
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
                  disabled={pending.has(u.id)}
                  onClick={() => void post(u, true)}
                >
                  {t("pack.removeEditor")}
                </button>
              ) : null}
            </li>
          ))}
        </ul>
        <label className="field">
          <span>{t("pack.inviteSearch")}</span>
          <input
            className="user-search"
            value={text}
            placeholder={t("share.searchUsers")}
            onChange={(e) => setText(e.target.value)}
          />
        </label>
        {offered.length > 0 ? (
          <div className="chips results">
            {offered.map((u) => (
              <button
                key={u.id}
                type="button"
                className="chip"
                data-user={u.id}
                disabled={pending.has(u.id)}
                onClick={() => void post(u, false)}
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
        <div className="dialog-buttons">
          <span className="spacer" />
          <button type="button" className="primary" onClick={props.onClose}>
            {t("pack.done")}
          </button>
        </div>
      </div>
    </div>
  );
}
