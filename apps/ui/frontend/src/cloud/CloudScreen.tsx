// The cloud screen: the sign-in panel while signed out, else Discover, the
// inbox and the sounds shared by the user, in the library's list region.

import { memo, useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import { useReducedMotion } from "../frame/motion";
import type { NoticeInput } from "../frame/notices";
import type { Sound } from "../library/model";
import type { Category } from "../shared/categories";
import { durationText } from "../shared/format";
import type { Lang, Translate } from "../texts";
import type { CloudAccount } from "./account";
import { SignInButton } from "./SignInButton";
import { Avatar } from "./Avatar";
import { DiscordTab } from "./DiscordTab";
import { PackPage } from "./PackPage";
import { PacksTab } from "./PacksTab";
import { ConfirmCloud, type EditablePack, ItemMenu, type MenuAction, PackMenu } from "./ItemMenu";
import {
  appendNew,
  type CloudItem,
  cloudErrorText,
  type CloudUser,
  type InboxEntry,
  isSignedOutError,
  itemFamily,
  Latest,
  marketPath,
  prependNew,
  readItems,
  readShareCode,
  shareLink,
} from "./model";

export type CloudTab = "market" | "packs" | "inbox" | "shared" | "discord";
// A tab the frame asks for, with a pack page to open or a code to put in
// the add-by-code field (nothing is added until the user asks).
export interface CloudWant {
  tab: CloudTab;
  seq: number;
  pack?: string;
  code?: string;
}
type Sort = "new" | "popular" | "short";
type AddState = "idle" | "adding" | "done";

export interface CloudScreenProps {
  api: Api;
  t: Translate;
  lang: Lang;
  account: CloudAccount;
  query: string;
  sounds: readonly Sound[];
  categories: readonly Category[];
  notify: (n: NoticeInput) => void;
  onAdded: () => void;
  // "packs.list" is read again.
  onPacksChanged?: () => void;
  clearQuery?: () => void;
  // The frame's revisions: the market changed, the inbox was read again.
  marketRev?: number;
  inboxRev?: number;
  inboxCount?: number;
  // A tab the frame asks for (a notice's action, a link).
  want?: CloudWant | null;
  // The pack page's name, or null when it closes.
  onScope?: (name: string | null) => void;
}

const kDebounceMs = 220;
// A long list shows its first items at once and the rest over the next
// frames; after a new tab, search or order, the first items slide in.
const kFirstItems = 36;
const kMoreItems = 48;
const kEnterItems = 24;
const kEnterMs = 1200;

export function SignInPanel(props: { account: CloudAccount; t: Translate }) {
  const { t, account } = props;
  const st = account.status;
  const pending = st?.login_pending === true;
  return (
    <section className="cloud-signin" aria-label={t("cloud.loginTitle")}>
      <div className="slots" aria-hidden="true">
        <span className="slot teal" />
        <span className="slot indigo" />
        <span className="slot plum" />
      </div>
      <h2>{t("cloud.loginTitle")}</h2>
      <p>{t("cloud.loginBody")}</p>
      <SignInButton account={account} pending={pending} t={t} />
      <p className="hint">{pending ? t("cloud.loginWaiting") : t("cloud.loginPrivacy")}</p>
      {!pending && st?.login_error ? (
        <p className="error" role="alert">
          {t("acct.failed", { error: st.login_error })}
        </p>
      ) : null}
    </section>
  );
}

interface RowActions {
  togglePreview: (item: CloudItem) => void;
  openMenu: (item: CloudItem) => void;
  closeMenu: () => void;
  pick: (item: CloudItem, a: MenuAction) => void;
  addToPack: (item: CloudItem, p: EditablePack) => void;
  closePackMenu: () => void;
  removeEntry: (id: string) => void;
  setPublic: (item: CloudItem, pub: boolean) => void;
  add: (item: CloudItem) => void;
}

interface RowProps {
  item: CloudItem;
  index: number;
  enter: boolean;
  state: AddState;
  playing: boolean;
  tab: CloudTab;
  menuOpen: boolean;
  packMenu: EditablePack[] | null;
  extra?: { from?: CloudUser | null; note?: string | null; entryId?: string } | undefined;
  actions: RowActions;
  t: Translate;
  lang: Lang;
}

// One item of a list; unchanged items are not rendered again while a long
// list grows.
const CloudRow = memo(function CloudRow(props: RowProps) {
  const { item, index, enter, state, playing, tab, menuOpen, packMenu, extra, actions, t, lang } = props;
  const inMarket = tab === "market";
  return (
    <li
      className={`cloud-item fam-${itemFamily(item.category)}${enter ? " enter" : ""}${menuOpen || packMenu ? " open" : ""}`}
      style={enter ? { animationDelay: `${Math.min(index * 0.03, 0.4)}s` } : undefined}
      data-id={item.id}
      onContextMenu={(e) => {
        if (extra?.entryId !== undefined) return;
        e.preventDefault();
        actions.openMenu(item);
      }}
    >
      <button
        type="button"
        className={`play${playing ? " on" : ""}`}
        aria-label={playing ? t("cloud.stopPreview") : t("cloud.preview", { name: item.name })}
        onClick={() => actions.togglePreview(item)}
      >
        {playing ? "■" : "▶"}
      </button>
      <span className="name">{item.name}</span>
      <span className="who">
        {extra?.entryId !== undefined ? (
          <>
            <Avatar user={extra.from} />
            {t("cloud.from", { name: extra.from?.name ?? "?" })}
          </>
        ) : item.mine ? (
          t("cloud.yours")
        ) : (
          <>
            <Avatar user={item.owner} />
            {item.owner?.name ?? ""}
          </>
        )}
      </span>
      <span className="cat">{item.category ?? ""}</span>
      <span className="dur">{durationText(item.duration_ms, t, lang)}</span>
      <span className="adds">
        {item.adds === 1 ? t("cloud.addsOne") : item.adds > 1 ? t("cloud.adds", { n: item.adds }) : ""}
      </span>
      {extra?.note ? <span className="note">{extra.note}</span> : null}
      {item.hidden ? <span className="hidden-mark">{t("cloud.hidden")}</span> : null}
      {tab === "shared" ? (
        <button
          type="button"
          role="switch"
          aria-checked={item.public}
          className="vis"
          onClick={() => actions.setPublic(item, !item.public)}
        >
          {item.public ? t("cloud.public") : t("cloud.unlisted")}
        </button>
      ) : null}
      <span className="actions">
        {extra?.entryId === undefined ? (
          <button
            type="button"
            className="options"
            aria-label={t("cloud.options")}
            aria-haspopup="menu"
            onClick={() => actions.openMenu(item)}
          >
            ⋯
          </button>
        ) : null}
        {packMenu && extra?.entryId === undefined ? (
          <PackMenu packs={packMenu} t={t} onPick={(p) => actions.addToPack(item, p)} onClose={actions.closePackMenu} />
        ) : null}
        {menuOpen && extra?.entryId === undefined ? (
          <ItemMenu item={item} t={t} onPick={(a) => actions.pick(item, a)} onClose={actions.closeMenu} />
        ) : null}
        {extra?.entryId !== undefined ? (
          <button type="button" className="dismiss" onClick={() => actions.removeEntry(extra.entryId!)}>
            {t("cloud.dismiss")}
          </button>
        ) : null}
        {inMarket && item.mine ? null : (
          <button type="button" className="add" disabled={state !== "idle"} onClick={() => actions.add(item)}>
            {state === "done" ? t("cloud.added") : state === "adding" ? t("cloud.adding") : t("cloud.add")}
          </button>
        )}
      </span>
    </li>
  );
});

export function CloudScreen(props: CloudScreenProps) {
  const { api, t, lang, account, notify } = props;
  const user = account.status?.user ?? null;
  const [tab, setTab] = useState<CloudTab>("market");
  const [openPack, setOpenPack] = useState<string | null>(null);
  const [sort, setSort] = useState<Sort>("new");
  const [market, setMarket] = useState<CloudItem[] | null>(null);
  const [next, setNext] = useState<number | null>(null);
  const [mine, setMine] = useState<CloudItem[] | null>(null);
  const [inbox, setInbox] = useState<InboxEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [adds, setAdds] = useState<ReadonlyMap<string, AddState>>(new Map());
  const [preview, setPreview] = useState<{ id: string; voice: number } | null>(null);
  const [code, setCode] = useState("");
  const [menuFor, setMenuFor] = useState<CloudItem | null>(null);
  const [packMenu, setPackMenu] = useState<{ item: CloudItem; packs: EditablePack[] } | null>(null);
  const [confirm, setConfirm] = useState<{ item: CloudItem; kind: "delete" | "report" } | null>(null);
  const marketLatest = useRef(new Latest());
  const previewTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tRef = useRef(t);
  tRef.current = t;

  // The account object is new on each of the frame's renders; its refresh
  // is stable, and the loads below must not follow the frame's renders.
  const refresh = account.refresh;
  const fail = useCallback(
    (e: unknown, where: "line" | "notice" = "line") => {
      if (isSignedOutError(e)) refresh();
      const text = cloudErrorText(e, tRef.current);
      if (where === "line") setError(text);
      else notify({ text, tone: "warn" });
    },
    [refresh, notify],
  );

  const q = props.query.trim();
  const [limit, setLimit] = useState(kFirstItems);
  const [entering, setEntering] = useState(false);
  const still = useReducedMotion();

  useEffect(() => {
    setLimit(kFirstItems);
    setEntering(true);
    const timer = setTimeout(() => setEntering(false), kEnterMs);
    return () => clearTimeout(timer);
  }, [tab, q, sort]);

  const listLength =
    (tab === "market" ? market?.length : tab === "shared" ? mine?.length : tab === "inbox" ? inbox?.length : 0) ?? 0;
  useEffect(() => {
    if (limit >= listLength) return;
    const frame = requestAnimationFrame(() => setLimit((n) => n + kMoreItems));
    return () => cancelAnimationFrame(frame);
  }, [limit, listLength]);

  // The first market page, 220 ms after the last change of search or sort.
  useEffect(() => {
    if (!user || tab !== "market") return;
    const timer = setTimeout(() => {
      const current = marketLatest.current.begin();
      api.cloudCall<{ items?: unknown; next?: unknown }>("GET", marketPath(q, sort, 0)).then(
        (r) => {
          if (!current()) return;
          setMarket(readItems(r));
          setNext(typeof r?.next === "number" ? r.next : null);
          setError(null);
        },
        (e: unknown) => {
          if (!current()) return;
          // The old query's list would read as this query's results.
          setMarket(null);
          setNext(null);
          fail(e);
        },
      );
    }, kDebounceMs);
    return () => clearTimeout(timer);
  }, [api, user, tab, q, sort, fail]);

  const showMore = useCallback(() => {
    if (next === null) return;
    // Only the list this page was asked for takes it.
    const asked = marketLatest.current;
    const current = asked.begin();
    api.cloudCall<{ items?: unknown; next?: unknown }>("GET", marketPath(q, sort, next)).then(
      (r) => {
        if (!current()) return;
        setMarket((list) => appendNew(list ?? [], readItems(r)));
        setNext(typeof r?.next === "number" ? r.next : null);
      },
      (e: unknown) => {
        if (current()) fail(e);
      },
    );
  }, [api, next, q, sort, fail]);

  const loadMine = useCallback(() => {
    api.cloud(cloudPaths.mine()).then(
      (r) => setMine(readItems(r)),
      (e: unknown) => fail(e),
    );
  }, [api, fail]);

  const loadInbox = useCallback(() => {
    api.cloud<{ items?: unknown }>(cloudPaths.inbox()).then(
      (r) => {
        const items = Array.isArray(r?.items) ? r.items : [];
        setInbox(
          items.filter(
            (e): e is InboxEntry =>
              typeof e === "object" &&
              e !== null &&
              typeof (e as InboxEntry).id === "string" &&
              typeof (e as InboxEntry).sound === "object",
          ),
        );
      },
      (e: unknown) => fail(e),
    );
  }, [api, fail]);

  useEffect(() => {
    if (!user) return;
    setError(null);
    if (tab === "shared") loadMine();
    if (tab === "inbox") loadInbox();
  }, [user, tab, loadMine, loadInbox]);

  // The frame read the inbox again: so does the shown tab.
  // Only a new revision reloads: the tab and the loader are read as they are then.
  const inboxRev = props.inboxRev ?? 0;
  const onInboxRev = useEffectEvent(() => {
    if (tab === "inbox") loadInbox();
  });
  useEffect(() => {
    if (inboxRev > 0) onInboxRev();
  }, [inboxRev]);

  // The market changed: its first page's new items go first, the pages
  // loaded already stay.
  const marketRev = props.marketRev ?? 0;
  const onMarketRev = useEffectEvent(() => {
    if (!user || tab !== "market") return;
    const current = marketLatest.current.begin();
    api.cloudCall("GET", marketPath(q, sort, 0)).then(
      (r) => current() && setMarket((l) => prependNew(l ?? [], readItems(r))),
      () => {},
    );
  });
  useEffect(() => {
    if (marketRev > 0) onMarketRev();
  }, [marketRev]);

  // A new request (its sequence number) opens what it asks for.
  const wantSeq = props.want?.seq ?? 0;
  const onWant = useEffectEvent(() => {
    if (!props.want) return;
    setOpenPack(props.want.pack ?? null);
    setTab(props.want.tab);
    if (props.want.code !== undefined) setCode(props.want.code);
  });
  useEffect(() => {
    onWant();
  }, [wantSeq]);

  useEffect(
    () => () => {
      if (previewTimer.current) clearTimeout(previewTimer.current);
    },
    [],
  );

  const localRemote = useMemo(() => {
    const ids = new Set<string>();
    for (const s of props.sounds) if (typeof s.remote_id === "string") ids.add(s.remote_id);
    return ids;
  }, [props.sounds]);

  const addState = (item: CloudItem): AddState => (localRemote.has(item.id) ? "done" : (adds.get(item.id) ?? "idle"));

  const setAdd = (id: string, s: AddState) =>
    setAdds((m) => {
      const n = new Map(m);
      n.set(id, s);
      return n;
    });

  const add = useCallback(
    async (item: CloudItem): Promise<boolean> => {
      setAdd(item.id, "adding");
      const wanted = item.category?.toLocaleLowerCase("tr") ?? null;
      const cat = wanted === null ? undefined : props.categories.find((c) => c.name.toLocaleLowerCase("tr") === wanted);
      try {
        const r = await api.core.cloudAdd<{ name?: unknown }>({ remote_id: item.id, category_id: cat?.id ?? null });
        setAdd(item.id, "done");
        props.onAdded();
        notify({
          text: tRef.current("cloud.addedMsg", { name: typeof r?.name === "string" ? r.name : item.name }),
          tone: "info",
        });
        return true;
      } catch (e) {
        setAdd(item.id, "idle");
        fail(e, "notice");
        return false;
      }
    },
    [api, props, notify, fail],
  );

  const addByCode = async () => {
    const id = readShareCode(code);
    if (!id) {
      notify({ text: t("cloud.codeBad"), tone: "warn" });
      return;
    }
    try {
      const item = await api.cloud<CloudItem>(cloudPaths.sound({ id }));
      if (await add(item)) setCode("");
    } catch (e) {
      fail(e, "notice");
    }
  };

  const togglePreview = async (item: CloudItem) => {
    if (previewTimer.current) clearTimeout(previewTimer.current);
    previewTimer.current = null;
    const was = preview;
    if (was) {
      setPreview(null);
      api.core.stop({ voice: was.voice }).catch(() => {});
      if (was.id === item.id) return;
    }
    try {
      const r = await api.core.cloudPreview<{ voice: number }>({
        remote_id: item.id,
        format: item.format,
        target: "speaker",
      });
      setPreview({ id: item.id, voice: r.voice });
      previewTimer.current = setTimeout(() => setPreview(null), (item.duration_ms || 0) + 100);
    } catch (e) {
      setPreview(null);
      fail(e, "notice");
    }
  };

  const copyLink = async (item: CloudItem) => {
    let site: string | null = null;
    try {
      const v = await api.invoke<unknown>("site_url");
      site = typeof v === "string" && v !== "" ? v : null;
    } catch {
      // A shell without the site address copies the code.
    }
    const link = shareLink(site, "s", item.id);
    const text = link ?? item.id;
    try {
      await api.invoke("clipboard_write", { text });
      notify({ text: link ? t("cloud.linkCopied") : t("cloud.noSite", { code: item.id }), tone: "info" });
    } catch {
      notify({ text, tone: "info" });
    }
  };

  const setPublic = async (item: CloudItem, pub: boolean) => {
    try {
      const r = await api.cloud<CloudItem>(cloudPaths.soundUpdate({ id: item.id }), { public: pub });
      const next =
        typeof r === "object" && r !== null && typeof r.id === "string" ? { ...item, ...r } : { ...item, public: pub };
      setMine((l) => (l ? l.map((i) => (i.id === item.id ? next : i)) : l));
      if (!pub) setMarket((l) => (l ? l.filter((i) => i.id !== item.id) : l));
    } catch (e) {
      fail(e, "notice");
    }
  };

  const openPackMenu = async (item: CloudItem) => {
    try {
      const r = await api.cloud<{ items?: unknown }>(cloudPaths.packsMine());
      const all = Array.isArray(r?.items) ? (r.items as unknown[]) : [];
      const packs = all
        .filter(
          (p): p is EditablePack & { can_edit?: unknown } =>
            typeof p === "object" && p !== null && typeof (p as EditablePack).id === "string",
        )
        .filter((p) => p.can_edit === true)
        .map((p) => ({ id: p.id, name: String(p.name ?? ""), public: p.public === true }));
      if (packs.length === 0) notify({ text: t("cloud.noEditablePacks"), tone: "warn" });
      else setPackMenu({ item, packs });
    } catch (e) {
      fail(e, "notice");
    }
  };

  const addToPack = async (item: CloudItem, pack: EditablePack) => {
    setPackMenu(null);
    try {
      await api.changePack(pack.id, () =>
        api.cloud(cloudPaths.packItems({ id: pack.id }), {
          sound_id: item.id,
          publish: item.mine && pack.public,
        }),
      );
      notify({ text: t("cloud.addedToPack", { name: item.name, pack: pack.name }), tone: "info" });
    } catch (e) {
      fail(e, "notice");
    }
  };

  const pick = (item: CloudItem, a: MenuAction) => {
    setMenuFor(null);
    if (a === "copyLink") void copyLink(item);
    else if (a === "addToPack") void openPackMenu(item);
    else if (a === "makePublic") void setPublic(item, true);
    else if (a === "makeUnlisted") void setPublic(item, false);
    else setConfirm({ item, kind: a });
  };

  const confirmed = async () => {
    const c = confirm;
    setConfirm(null);
    if (!c) return;
    try {
      if (c.kind === "delete") {
        await api.cloud(cloudPaths.soundDelete({ id: c.item.id }));
        setMine((l) => (l ? l.filter((i) => i.id !== c.item.id) : l));
        setMarket((l) => (l ? l.filter((i) => i.id !== c.item.id) : l));
        notify({ text: t("cloud.deleted", { name: c.item.name }), tone: "info" });
      } else {
        await api.cloud(cloudPaths.soundReport({ id: c.item.id }));
        notify({ text: t("cloud.reported"), tone: "info" });
      }
    } catch (e) {
      fail(e, "notice");
    }
  };

  const removeEntry = (id: string) => {
    api.cloud(cloudPaths.inboxDelete({ id })).then(loadInbox, (e: unknown) => fail(e, "notice"));
  };

  // The rows' actions: one object for the screen's life, calling the latest
  // handlers, so that a row's props change only when its item does.
  const latestActions = useRef<RowActions | null>(null);
  latestActions.current = {
    togglePreview: (item) => void togglePreview(item),
    openMenu: (item) => setMenuFor(item),
    closeMenu: () => setMenuFor(null),
    pick,
    addToPack: (item, p) => void addToPack(item, p),
    closePackMenu: () => setPackMenu(null),
    removeEntry,
    setPublic: (item, pub) => void setPublic(item, pub),
    add: (item) => void add(item),
  };
  const actions = useMemo<RowActions>(
    () => ({
      togglePreview: (i) => latestActions.current!.togglePreview(i),
      openMenu: (i) => latestActions.current!.openMenu(i),
      closeMenu: () => latestActions.current!.closeMenu(),
      pick: (i, a) => latestActions.current!.pick(i, a),
      addToPack: (i, p) => latestActions.current!.addToPack(i, p),
      closePackMenu: () => latestActions.current!.closePackMenu(),
      removeEntry: (id) => latestActions.current!.removeEntry(id),
      setPublic: (i, pub) => latestActions.current!.setPublic(i, pub),
      add: (i) => latestActions.current!.add(i),
    }),
    [],
  );

  const packsChanged = props.onPacksChanged ?? (() => {});
  const clearQuery = props.clearQuery ?? (() => {});

  if (!user) {
    return (
      <div className="cloud-screen">
        <SignInPanel account={account} t={t} />
      </div>
    );
  }

  if (openPack !== null) {
    return (
      <div className="cloud-screen">
        <PackPage
          api={api}
          t={t}
          lang={lang}
          id={openPack}
          query={props.query}
          sounds={props.sounds}
          notify={notify}
          onBack={() => {
            clearQuery();
            setOpenPack(null);
          }}
          onAdded={props.onAdded}
          onPacksChanged={packsChanged}
          onSignedOut={account.refresh}
          me={account.status?.user?.id ?? null}
          marketRev={marketRev}
          clearQuery={clearQuery}
          onScope={props.onScope}
        />
      </div>
    );
  }

  const row = (
    item: CloudItem,
    index: number,
    extra?: { from?: CloudUser | null; note?: string | null; entryId?: string },
  ) => (
    <CloudRow
      key={extra?.entryId ?? item.id}
      item={item}
      index={index}
      enter={entering && !still && index < kEnterItems}
      state={addState(item)}
      playing={preview?.id === item.id}
      tab={tab}
      menuOpen={menuFor?.id === item.id}
      packMenu={packMenu?.item.id === item.id ? packMenu.packs : null}
      extra={extra}
      actions={actions}
      t={t}
      lang={lang}
    />
  );

  let body: React.ReactNode;
  const loading = (
    <ul className="cloud-list loading" aria-busy="true">
      <li className="placeholder" />
      <li className="placeholder" />
      <li className="placeholder" />
    </ul>
  );
  if (tab === "market") {
    if (market === null) body = error ? null : loading;
    else if (market.length === 0)
      body = <p className="empty">{q !== "" ? t("cloud.noMatch", { q }) : t("cloud.emptyMarket")}</p>;
    else
      body = (
        <>
          <ul className="cloud-list">{market.slice(0, limit).map((i, k) => row(i, k))}</ul>
          {next !== null ? (
            <button type="button" className="more" onClick={showMore}>
              {t("cloud.more")}
            </button>
          ) : null}
        </>
      );
  } else if (tab === "shared") {
    if (mine === null) body = error ? null : loading;
    else if (mine.length === 0) body = <p className="empty">{t("cloud.emptyShared")}</p>;
    else body = <ul className="cloud-list">{mine.slice(0, limit).map((i, k) => row(i, k))}</ul>;
  } else if (tab === "packs") {
    body = (
      <PacksTab
        api={api}
        t={t}
        query={props.query}
        notify={notify}
        onSignedOut={account.refresh}
        onPacksChanged={packsChanged}
        onOpen={setOpenPack}
        clearQuery={clearQuery}
      />
    );
  } else if (tab === "discord") {
    body = <DiscordTab api={api} t={t} sounds={props.sounds} notify={notify} onAdded={props.onAdded} />;
  } else {
    if (inbox === null) body = error ? null : loading;
    else if (inbox.length === 0) body = <p className="empty">{t("cloud.emptyInbox")}</p>;
    else
      body = (
        <ul className="cloud-list">
          {inbox.slice(0, limit).map((e, k) => row(e.sound, k, { from: e.from, note: e.note, entryId: e.id }))}
        </ul>
      );
  }

  const tabs: { id: CloudTab; label: string }[] = [
    { id: "market", label: t("cloud.tab.market") },
    { id: "packs", label: t("pack.tab") },
    { id: "inbox", label: t("cloud.tab.inbox") },
    { id: "shared", label: t("cloud.tab.shared") },
    { id: "discord", label: t("dcb.tab") },
  ];

  return (
    <div className="cloud-screen">
      <div className="cloud-tabs" role="tablist" aria-label={t("cloud.tabs")}>
        {tabs.map((x) => (
          <button
            key={x.id}
            type="button"
            role="tab"
            aria-selected={tab === x.id}
            className={tab === x.id ? "selected" : ""}
            onClick={() => {
              setOpenPack(null);
              setTab(x.id);
            }}
          >
            {x.label}
            {x.id === "inbox" && (props.inboxCount ?? inbox?.length ?? 0) > 0 ? (
              <span className="badge">{props.inboxCount ?? inbox?.length}</span>
            ) : null}
          </button>
        ))}
      </div>
      <div className="cloud-bar">
        <h2>{tabs.find((x) => x.id === tab)!.label}</h2>
        {tab === "market" ? (
          <>
            <div className="segmented" role="radiogroup" aria-label={t("cloud.sort")}>
              {(["new", "popular", "short"] as const).map((s) => (
                <button
                  key={s}
                  type="button"
                  role="radio"
                  aria-checked={sort === s}
                  className={sort === s ? "selected" : ""}
                  onClick={() => setSort(s)}
                >
                  {t(`cloud.sort.${s}`)}
                </button>
              ))}
            </div>
            <form
              className="code-form"
              onSubmit={(e) => {
                e.preventDefault();
                void addByCode();
              }}
            >
              <input
                value={code}
                maxLength={80}
                placeholder={t("cloud.codePlaceholder")}
                aria-label={t("cloud.codePlaceholder")}
                onChange={(e) => setCode(e.target.value.trim().slice(0, 80))}
              />
              <button type="submit" disabled={code === ""}>
                {t("cloud.code")}
              </button>
            </form>
          </>
        ) : null}
      </div>
      <p className="lead">{t(`cloud.lead.${tab}`)}</p>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="cloud-body">{body}</div>
      {confirm ? (
        <ConfirmCloud kind={confirm.kind} t={t} onYes={() => void confirmed()} onNo={() => setConfirm(null)} />
      ) : null}
    </div>
  );
}
