// The bar over the list while two or more rows are picked: the operations
// that make sense on many sounds at once, each answered with the core's count.

import { useState } from "react";

import type { TreeRow } from "../shared/categories";
import type { Translate } from "../texts";
import { kSoundKinds, type SoundKind, type SoundTarget } from "./model";

export interface BulkActions {
  move: (categoryId: number | null) => void;
  target: (target: SoundTarget | null) => void;
  volume: (volume: number) => void;
  kind: (kind: SoundKind | null) => void;
  trash: () => void;
  clear: () => void;
}

export const kTargets: readonly (SoundTarget | "default")[] = ["default", "speaker", "mic", "both"];

export function BulkBar(props: {
  count: number;
  tree: readonly TreeRow[];
  busy: boolean;
  actions: BulkActions;
  t: Translate;
}) {
  const { t, actions } = props;
  const [volume, setVolume] = useState(100);
  return (
    <div className="lib-bulk-bar" role="toolbar" aria-label={t("lib.bulk.count", { n: props.count })}>
      <strong className="bulk-count">{t("lib.bulk.count", { n: props.count })}</strong>
      <select
        aria-label={t("lib.bulk.move")}
        className="bulk-move"
        disabled={props.busy}
        value=""
        onChange={(e) => actions.move(e.target.value === "none" ? null : Number(e.target.value))}
      >
        <option value="" disabled>
          {t("lib.bulk.move")}
        </option>
        <option value="none">{t("lib.uncategorised")}</option>
        {props.tree.map((row) => (
          <option key={row.cat.id} value={row.cat.id}>
            {"\u00a0\u00a0".repeat(row.depth)}
            {row.cat.name}
          </option>
        ))}
      </select>
      <select
        aria-label={t("lib.bulk.target")}
        className="bulk-target"
        disabled={props.busy}
        value=""
        onChange={(e) => {
          const v = e.target.value as SoundTarget | "default";
          actions.target(v === "default" ? null : v);
        }}
      >
        <option value="" disabled>
          {t("lib.bulk.target")}
        </option>
        {kTargets.map((k) => (
          <option key={k} value={k}>
            {t(`lib.target.${k}`)}
          </option>
        ))}
      </select>
      <label className="bulk-volume">
        {t("lib.bulk.volume")}
        <input
          type="range"
          min={0}
          max={400}
          step={5}
          value={volume}
          aria-label={t("lib.bulk.volume")}
          onChange={(e) => setVolume(Number(e.target.value))}
        />
        <output>{volume}%</output>
        <button type="button" disabled={props.busy} onClick={() => actions.volume(volume / 100)}>
          {t("lib.bulk.apply")}
        </button>
      </label>
      <select
        aria-label={t("lib.bulk.kind")}
        className="bulk-kind"
        disabled={props.busy}
        value=""
        onChange={(e) => actions.kind(e.target.value === "none" ? null : (e.target.value as SoundKind))}
      >
        <option value="" disabled>
          {t("lib.bulk.kind")}
        </option>
        {kSoundKinds.map((k) => (
          <option key={k} value={k}>
            {t(`lib.kind.${k}`)}
          </option>
        ))}
        <option value="none">{t("lib.kind.none")}</option>
      </select>
      <button type="button" className="danger bulk-trash" disabled={props.busy} onClick={actions.trash}>
        {t("lib.bulk.trash")}
      </button>
      <button type="button" className="bulk-clear" onClick={actions.clear}>
        {t("lib.bulk.clear")}
      </button>
    </div>
  );
}
