// The editor's lower parts: the sound's layers, each with its own envelope,
// gain and mute, and the export of the sound to another format.

import { useEffect, useState } from "react";

import { useFrame } from "../frame/context";
import {
  exportName,
  exportParams,
  type ExportFormat,
  kBitRates,
  kExportFormats,
  kLossy,
  type Layer,
} from "./editorModel";
import type { Sound } from "./model";
import { Waveform } from "./Waveform";

export type Run = <T>(
  method: string,
  params: unknown,
  done: (r: T) => void,
  refused?: (text: string) => void,
) => Promise<void>;

const kLayerBuckets = 400;

export function LayerList(props: {
  id: number;
  rev: number;
  busy: boolean;
  run: Run;
  say: (text: string) => void;
  onCount: (n: number) => void;
  onMixed: () => void;
}) {
  const { api, t } = useFrame();
  const { id, onCount } = props;
  const [layers, setLayers] = useState<Layer[]>([]);
  const [peaks, setPeaks] = useState<ReadonlyMap<number, number[]>>(new Map());
  // The gain a slider shows while it moves; sent on release.
  const [moving, setMoving] = useState<{ idx: number; db: number } | null>(null);

  useEffect(() => {
    let live = true;
    api.core.soundsLayers<Layer[]>({ id }).then(
      async (list) => {
        if (!live) return;
        setLayers(list);
        onCount(list.length);
        const got = new Map<number, number[]>();
        for (const l of list) {
          try {
            const r = await api.core.soundsLayerPeaks<{ peaks: number[] }>({
              id,
              idx: l.idx,
              buckets: kLayerBuckets,
            });
            got.set(l.idx, r.peaks);
          } catch {
            // A layer whose file cannot be read shows without its envelope.
          }
        }
        if (live) setPeaks(got);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [api, id, onCount, props.rev]);

  if (layers.length === 0) return null;
  // The control shows the change at once; a refusal puts the layer back.
  const mix = (l: Layer, gain_db: number, muted: boolean) => {
    const put = (v: Layer) => setLayers((ls) => ls.map((x) => (x.idx === l.idx ? v : x)));
    put({ ...l, gain_db, muted });
    void props.run(
      "sounds.layer_mix",
      { id, idx: l.idx, gain_db, muted },
      () => props.onMixed(),
      () => put(l),
    );
  };
  return (
    <fieldset className="editor-layers">
      <legend>{t("ed.layers")}</legend>
      {layers.map((l) => {
        const n = l.idx + 1;
        const db = moving?.idx === l.idx ? moving.db : l.gain_db;
        const commit = () => {
          if (moving?.idx === l.idx) mix(l, moving.db, l.muted);
          setMoving(null);
        };
        return (
          <div key={l.idx} className="layer-row" data-idx={l.idx}>
            <span className="layer-name">{t("ed.layer", { n })}</span>
            <Waveform
              className="wave wave-layer"
              peaks={peaks.get(l.idx) ?? null}
              durationMs={1}
              selection={null}
              label={t("ed.layer", { n })}
            />
            <label>
              <input
                type="range"
                name={`layer-gain-${l.idx}`}
                aria-label={t("ed.layerGain", { n })}
                min={-24}
                max={12}
                step={0.5}
                value={db}
                onChange={(e) => setMoving({ idx: l.idx, db: Number(e.target.value) })}
                onMouseUp={commit}
                onKeyUp={commit}
                onBlur={commit}
              />
              <output>{t("ed.dbValue", { v: db })}</output>
            </label>
            <label>
              <input
                type="checkbox"
                name={`layer-mute-${l.idx}`}
                checked={l.muted}
                disabled={props.busy}
                onChange={(e) => mix(l, l.gain_db, e.target.checked)}
              />
              {t("ed.layerMute")}
            </label>
            <button
              type="button"
              disabled={props.busy}
              onClick={() =>
                void props.run<Sound>("sounds.layer_export", { id, idx: l.idx }, (s) =>
                  props.say(t("ed.layerExported", { name: s.name })),
                )
              }
            >
              {t("ed.layerExport")}
            </button>
          </div>
        );
      })}
    </fieldset>
  );
}

export function ExportRow(props: { sound: Sound; busy: boolean; run: Run; say: (text: string) => void }) {
  const { api, t } = useFrame();
  const [format, setFormat] = useState<ExportFormat>("mp3");
  const [kbps, setKbps] = useState(192);
  const save = async () => {
    let dest: string | null;
    try {
      dest = await api.dialogSave({
        title: t("ed.exportTitle", { name: props.sound.name }),
        default_path: exportName(props.sound.name, format),
        filters: [{ name: format.toUpperCase(), extensions: [format] }],
      });
    } catch {
      return;
    }
    if (!dest) return;
    await props.run<{ path: string }>("convert.run", exportParams(props.sound.id, dest, format, kbps), (r) =>
      props.say(t("ed.exported", { path: r.path })),
    );
  };
  return (
    <div className="editor-row editor-export">
      <label>
        {t("ed.exportFormat")}
        <select
          name="export-format"
          aria-label={t("ed.exportFormat")}
          value={format}
          onChange={(e) => setFormat(e.target.value as ExportFormat)}
        >
          {kExportFormats.map((f) => (
            <option key={f} value={f}>
              {f.toUpperCase()}
            </option>
          ))}
        </select>
      </label>
      {kLossy.has(format) ? (
        <label>
          {t("ed.exportKbps")}
          <select
            name="export-kbps"
            aria-label={t("ed.exportKbps")}
            value={kbps}
            onChange={(e) => setKbps(Number(e.target.value))}
          >
            {kBitRates.map((b) => (
              <option key={b} value={b}>
                {b}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <button type="button" disabled={props.busy} onClick={() => void save()}>
        {t("ed.export")}
      </button>
    </div>
  );
}
