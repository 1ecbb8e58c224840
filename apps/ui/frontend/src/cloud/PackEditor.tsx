// The pack editor: a new pack, or an own pack's name, description,
// visibility, collaboration and cover, and its deletion.

import { useRef, useState } from "react";

import type { Api } from "../api";
import { cloudPaths } from "../api/protocol.gen";
import { useModalLayer } from "../frame/modal";
import type { NoticeInput } from "../frame/notices";
import type { Translate } from "../texts";
import { Toggle } from "../widgets/Toggle";
import { cloudErrorText } from "./model";
import { type Pack, readPack } from "./packs";
import { PackCover, PackTile } from "./PackTile";

const kCoverExtensions = ["png", "jpg", "jpeg", "webp", "gif"];

export interface PackEditorProps {
  api: Api;
  t: Translate;
  pack: Pack | null;
  notify: (n: NoticeInput) => void;
  onSaved: (p: Pack) => void;
  onDeleted: (p: Pack) => void;
  onClose: () => void;
}

export function PackEditor(props: PackEditorProps) {
  const { api, t, pack, notify } = props;
  const [name, setName] = useState(pack?.name ?? "");
  const [description, setDescription] = useState(pack?.description ?? "");
  const [pub, setPub] = useState(pack ? pack.public : true);
  const [collab, setCollab] = useState(pack ? pack.collab : false);
  const [busy, setBusy] = useState(false);
  const [armed, setArmed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The cover shown: the pack's own path, or a data: URL of a chosen file.
  const [cover, setCover] = useState<string | null>(pack?.cover ?? null);
  const [preview, setPreview] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const busyRef = useRef(false);
  busyRef.current = busy;

  const close = () => {
    if (!busyRef.current) props.onClose();
  };
  useModalLayer(() => {
    if (busyRef.current) return;
    if (armed) setArmed(false);
    else props.onClose();
  });

  const coverFailed = (e: unknown) =>
    notify({ text: t("pack.coverFailed", { error: cloudErrorText(e, t) }), tone: "warn" });

  const pickCover = async () => {
    let path: string | null;
    try {
      path = await api.dialogOpen({
        title: t("pack.cover"),
        filters: [{ name: t("pack.cover"), extensions: kCoverExtensions }],
      });
    } catch {
      return;
    }
    if (!path) return;
    if (pack) {
      setBusy(true);
      try {
        const r = readPack(await api.changePack(pack.id, () => api.core.cloudPackCover({ pack_id: pack.id, path })));
        if (r) {
          setCover(r.cover);
          setPreview(null);
          props.onSaved(r);
        }
      } catch (e) {
        coverFailed(e);
      } finally {
        setBusy(false);
      }
      return;
    }
    setChosen(path);
    // A picture the shell cannot read keeps the letter tile.
    setPreview(
      await api.invoke<unknown>("image_data_url", { path }).then(
        (v) => (typeof v === "string" ? v : null),
        () => null,
      ),
    );
  };

  const save = async () => {
    setBusy(true);
    setError(null);
    const body = { name, description, public: pub, collab };
    try {
      let saved: Pack | null;
      if (pack) {
        saved = readPack(await api.changePack(pack.id, () => api.cloud(cloudPaths.packUpdate({ id: pack.id }), body)));
      } else {
        saved = readPack(await api.cloud(cloudPaths.packCreate(), body));
        if (saved && chosen) {
          const id = saved.id;
          try {
            const r = readPack(await api.changePack(id, () => api.core.cloudPackCover({ pack_id: id, path: chosen })));
            if (r) saved = r;
          } catch (e) {
            coverFailed(e);
          }
        }
      }
      setBusy(false);
      if (saved) props.onSaved(saved);
      props.onClose();
    } catch (e) {
      setBusy(false);
      setError(cloudErrorText(e, t));
    }
  };

  const remove = async () => {
    if (!pack) return;
    if (!armed) {
      setArmed(true);
      return;
    }
    setBusy(true);
    try {
      await api.changePack(pack.id, () => api.cloud(cloudPaths.packDelete({ id: pack.id })));
      await api.core.packsForget({ id: pack.id, delete_sounds: false }).catch(() => {});
      notify({ text: t("pack.deleted", { name: pack.name }), tone: "info" });
      setBusy(false);
      props.onDeleted(pack);
      props.onClose();
    } catch (e) {
      setBusy(false);
      setArmed(false);
      setError(cloudErrorText(e, t));
    }
  };

  const shown = preview !== null || cover !== null;
  const tileId = pack?.id ?? "new";
  return (
    <div className="backdrop" onMouseDown={close}>
      <div
        className="dialog pack-editor"
        role="dialog"
        aria-modal="true"
        aria-label={pack ? t("pack.edit") : t("pack.new")}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <h2>{pack ? t("pack.edit") : t("pack.new")}</h2>
        <div className="pack-editor-cover">
          {preview !== null ? (
            <PackTile id={tileId} name={name} src={preview} size={72} />
          ) : (
            <PackCover api={api} id={tileId} name={name} cover={cover} size={72} />
          )}
          <div>
            <button type="button" disabled={busy} onClick={() => void pickCover()}>
              {shown ? t("pack.coverChange") : t("pack.coverPick")}
            </button>
            <p className="hint">{pack || chosen ? t("pack.coverHint") : t("pack.coverNow")}</p>
          </div>
        </div>
        <label className="field">
          {t("pack.name")}
          <input
            value={name}
            maxLength={60}
            placeholder={t("pack.namePlaceholder")}
            onChange={(e) => setName(e.target.value.slice(0, 60))}
          />
        </label>
        <label className="field">
          {t("pack.description")}
          <textarea
            value={description}
            maxLength={300}
            rows={3}
            placeholder={t("pack.descriptionPlaceholder")}
            onChange={(e) => setDescription(e.target.value.slice(0, 300))}
          />
        </label>
        <Toggle
          label={t("pack.public")}
          hint={pack && !pack.public && pub ? t("pack.public.publishes") : t("pack.public.hint")}
          checked={pub}
          onChange={setPub}
        />
        <Toggle label={t("pack.collab")} hint={t("pack.collab.hint")} checked={collab} onChange={setCollab} />
        {error ? (
          <p className="error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="dialog-buttons">
          {pack?.mine ? (
            <button
              type="button"
              className={armed ? "danger armed" : "danger-outline"}
              disabled={busy}
              onBlur={() => setArmed(false)}
              onClick={() => void remove()}
            >
              {armed ? t("pack.deleteSure") : t("pack.delete")}
            </button>
          ) : null}
          <span className="spacer" />
          <button type="button" disabled={busy} onClick={close}>
            {t("edit.cancel")}
          </button>
          <button type="button" className="primary" disabled={busy || name.trim() === ""} onClick={() => void save()}>
            {pack ? t("pack.save") : t("pack.create")}
          </button>
        </div>
      </div>
    </div>
  );
}
