// The packs tab: own packs and the market's, follow and unfollow, open by
// code, and the editor for a new pack.

import { useCallback, useEffect, useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import type { NoticeInput } from "../frame/notices";
import type { Translate } from "../texts";
import { Avatar } from "./Avatar";
import { appendNewById, cloudErrorText, isSignedOutError, Latest, readShareCode } from "./model";
import { flipFollow, mergePacks, type Pack, packsPath, readPacks } from "./packs";
import { PackCover } from "./PackTile";
import { PackEditor } from "./PackEditor";

type Sort = "new" | "popular" | "big";
const kDebounceMs = 220;

export interface PacksTabProps {
  api: Api;
  t: Translate;
  query: string;
  notify: (n: NoticeInput) => void;
  onSignedOut: () => void;
  onPacksChanged: () => void;
  onOpen: (id: string) => void;
  clearQuery: () => void;
}

function PackCard(props: {
  api: Api;
  t: Translate;
  pack: Pack;
  busy: boolean;
  index: number;
  onOpen: () => void;
  onFollow: () => void;
}) {
  const { t, pack: p } = props;
  return (
    <li
      className="pack-card"
      data-id={p.id}
      style={props.index < 24 ? { animationDelay: `${Math.min(props.index, 10) * 0.024}s` } : undefined}
    >
      <button type="button" className="pack-open" onClick={props.onOpen}>
        <PackCover api={props.api} id={p.id} name={p.name} cover={p.cover} size={64} />
        <span className="pack-text">
          <span className="name">{p.name}</span>
          <span className="who">
            <Avatar user={p.owner} />
            {t("pack.by", { name: p.owner?.name ?? "?" })}
          </span>
          <span className="stats">
            {t("pack.sounds", { n: p.sounds })}
            {p.followers > 0 ? ` · ${t("pack.followers", { n: p.followers })}` : ""}
          </span>
          <span className="badges">
            {p.collab ? <span className="tag">{t("pack.collabBadge")}</span> : null}
            {!p.public ? <span className="tag">{t("pack.privateBadge")}</span> : null}
          </span>
        </span>
      </button>
      {p.mine ? (
        <span className="yours">{t("cloud.yours")}</span>
      ) : (
        <button
          type="button"
          role="switch"
          aria-checked={p.following}
          className={`follow${p.following ? " on" : ""}`}
          aria-disabled={props.busy}
          onClick={() => {
            if (!props.busy) props.onFollow();
          }}
        >
          {p.following ? t("pack.following") : t("pack.follow")}
        </button>
      )}
    </li>
  );
}

export function PacksTab(props: PacksTabProps) {
  const { api, t, notify } = props;
  const [sort, setSort] = useState<Sort>("new");
  const [list, setList] = useState<Pack[] | null>(null);
  const [next, setNext] = useState<number | null>(null);
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [reloads, setReloads] = useState(0);
  const latest = useRef(new Latest());
  const q = props.query.trim();
  const tRef = useRef(t);
  tRef.current = t;
  const signedOut = props.onSignedOut;

  const fail = useCallback(
    (e: unknown) => {
      if (isSignedOutError(e)) signedOut();
      setError(cloudErrorText(e, tRef.current));
    },
    [signedOut],
  );

  useEffect(() => {
    const timer = setTimeout(() => {
      const current = latest.current.begin();
      Promise.all([api.cloudCall("GET", packsPath(q, sort, 0)), api.cloud(cloudPaths.packsMine())]).then(
        ([market, mine]) => {
          if (!current()) return;
          setList(mergePacks(readPacks(mine), readPacks(market), q));
          const n = (market as { next?: unknown } | null)?.next;
          setNext(typeof n === "number" ? n : null);
          setError(null);
        },
        (e: unknown) => {
          if (!current()) return;
          setList(null);
          fail(e);
        },
      );
    }, kDebounceMs);
    return () => clearTimeout(timer);
  }, [api, q, sort, reloads, fail]);

  const reload = () => setReloads((n) => n + 1);

  const showMore = () => {
    if (next === null) return;
    const current = latest.current.begin();
    api.cloudCall("GET", packsPath(q, sort, next)).then(
      (r) => {
        if (!current()) return;
        setList((l) => appendNewById(l ?? [], readPacks(r)));
        const n = (r as { next?: unknown } | null)?.next;
        setNext(typeof n === "number" ? n : null);
      },
      (e: unknown) => current() && fail(e),
    );
  };

  const follow = async (p: Pack) => {
    setBusy((s) => new Set(s).add(p.id));
    setList((l) => (l ? l.map((x) => (x.id === p.id ? flipFollow(x) : x)) : l));
    try {
      if (!p.following) {
        await api.changePack(p.id, async () => {
          await api.cloud(cloudPaths.packFollow({ id: p.id }), { follow: true });
          await api.core.packsSync({ id: p.id, follow: true });
        });
        notify({ text: t("pack.followed", { name: p.name }), tone: "info" });
      } else {
        await api.changePack(p.id, () => api.core.packsForget({ id: p.id, delete_sounds: false }));
        notify({ text: t("pack.unfollowed", { name: p.name }), tone: "info" });
      }
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    } finally {
      setBusy((s) => {
        const n = new Set(s);
        n.delete(p.id);
        return n;
      });
      props.onPacksChanged();
      reload();
    }
  };

  const openByCode = () => {
    const id = readShareCode(code);
    if (!id) {
      notify({ text: t("pack.codeBad"), tone: "warn" });
      return;
    }
    setCode("");
    props.clearQuery();
    props.onOpen(id);
  };

  const created = async (p: Pack) => {
    try {
      await api.changePack(p.id, () => api.core.packsSync({ id: p.id, follow: false }));
    } catch (e) {
      notify({ text: cloudErrorText(e, t), tone: "warn" });
    }
    props.onPacksChanged();
    props.clearQuery();
    props.onOpen(p.id);
  };

  let body: React.ReactNode;
  if (list === null) body = error ? null : <p className="empty">{t("app.loading")}</p>;
  else if (list.length === 0)
    body = <p className="empty">{q !== "" ? t("cloud.noMatch", { q }) : t("pack.emptyMarket")}</p>;
  else
    body = (
      <>
        <ul className={`pack-grid${list.length <= 40 ? " animate" : ""}`}>
          {list.map((p, i) => (
            <PackCard
              key={p.id}
              api={api}
              t={t}
              pack={p}
              index={i}
              busy={busy.has(p.id)}
              onOpen={() => {
                props.clearQuery();
                props.onOpen(p.id);
              }}
              onFollow={() => void follow(p)}
            />
          ))}
        </ul>
        {next !== null ? (
          <button type="button" className="more" onClick={showMore}>
            {t("cloud.more")}
          </button>
        ) : null}
      </>
    );

  return (
    <div className="packs-tab">
      <div className="cloud-bar">
        <div className="segmented" role="radiogroup" aria-label={t("cloud.sort")}>
          {(["new", "popular", "big"] as const).map((s) => (
            <button
              key={s}
              type="button"
              role="radio"
              aria-checked={sort === s}
              className={sort === s ? "selected" : ""}
              onClick={() => setSort(s)}
            >
              {t(`pack.sort.${s}`)}
            </button>
          ))}
        </div>
        <form
          className="code-form"
          onSubmit={(e) => {
            e.preventDefault();
            openByCode();
          }}
        >
          <input
            value={code}
            maxLength={80}
            placeholder={t("cloud.codePlaceholder")}
            aria-label={t("pack.openByCode")}
            onChange={(e) => setCode(e.target.value.trim().slice(0, 80))}
          />
          <button type="submit" disabled={code === ""}>
            {t("pack.openByCode")}
          </button>
        </form>
        <button type="button" className="primary" onClick={() => setCreating(true)}>
          {t("pack.new")}
        </button>
      </div>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      {body}
      {creating ? (
        <PackEditor
          api={api}
          t={t}
          pack={null}
          notify={notify}
          onSaved={(p) => void created(p)}
          onDeleted={() => {}}
          onClose={() => setCreating(false)}
        />
      ) : null}
    </div>
  );
}
