// The translator's set-up: the status that follows "translator_setup"
// events, the scan-and-install block, and the download view it shares with
// the state block.

import { useCallback, useEffect, useState } from "react";

import { type Api, errorText } from "../api";
import { useFrame } from "../frame/context";
import type { Lang, Translate } from "../texts";
import {
  downloadLine,
  progressOf,
  readScan,
  readStatus,
  type Scan,
  scanRows,
  type SetupStatus,
  setupWarning,
  stageDots,
  stageText,
  percentText,
} from "./rules";

// The set-up status: read when a user of it mounts (and on `reload`), then
// replaced by each "translator_setup" event.
export function useSetupStatus(api: Api): { status: SetupStatus | null; reload: () => void } {
  const [status, setStatus] = useState<SetupStatus | null>(null);
  const reload = useCallback(() => {
    api.core.translatorStatus().then(
      (v) => setStatus(readStatus(v)),
      () => {},
    );
  }, [api]);
  useEffect(() => {
    reload();
    const sub = api.onCoreEvent((ev) => {
      if (ev.type === "translator_setup") setStatus(readStatus(ev.setup));
    });
    return () => sub.end();
  }, [api, reload]);
  return { status, reload };
}

export function Progress(props: { value: number }) {
  return (
    <div
      className="mt-bar"
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(props.value * 100)}
    >
      <span style={{ width: `${props.value * 100}%` }} />
    </div>
  );
}

function CancelButton(props: { onError: (text: string) => void }) {
  const { api, t } = useFrame();
  return (
    <button
      type="button"
      className="quiet mt-cancel"
      onClick={() => api.core.translatorCancel().catch((e: unknown) => props.onError(errorText(e)))}
    >
      {t("mt.cancel")}
    </button>
  );
}

// Six step dots, the bar, and "stage · percent · received / total".
export function DownloadView(props: {
  status: SetupStatus;
  onError: (text: string) => void;
  t: Translate;
  lang: Lang;
}) {
  const { status: st, t, lang } = props;
  return (
    <div className="mt-download">
      <ol className="mt-dots" aria-label={stageText(st.stage, t)}>
        {stageDots(st.stage).map((d, i) => (
          <li key={i} className={`mt-dot mt-dot-${d}`} />
        ))}
      </ol>
      <Progress value={progressOf(st)} />
      <p className="mt-line">{downloadLine(st, t, lang)}</p>
      <CancelButton onError={props.onError} />
    </div>
  );
}

// The state block's shorter form: bar, "stage · percent" and cancel.
export function ShortDownload(props: {
  status: SetupStatus;
  onError: (text: string) => void;
  t: Translate;
  lang: Lang;
}) {
  const { status: st, t, lang } = props;
  return (
    <div className="mt-download">
      <Progress value={progressOf(st)} />
      <p className="mt-line">{`${stageText(st.stage, t)} · ${percentText(progressOf(st), lang)}`}</p>
      <CancelButton onError={props.onError} />
    </div>
  );
}

function ScanCard(props: { scan: Scan; t: Translate; lang: Lang }) {
  const { t } = props;
  const r = scanRows(props.scan, t, props.lang);
  return (
    <div className="mt-scan">
      <dl>
        <dt>{t("mt.hw.cpu")}</dt>
        <dd>{r.cpu}</dd>
        <dt>{t("mt.hw.ram")}</dt>
        <dd>{r.ram}</dd>
        <dt>{t("mt.hw.gpu")}</dt>
        <dd>{r.gpu}</dd>
      </dl>
      <div className="mt-verdict">
        <strong>{r.tier}</strong>
        <span className="hint">{r.tierHint}</span>
        <span className="tag">{r.size}</span>
      </div>
    </div>
  );
}

export function TranslatorSetup(props: {
  status: SetupStatus | null;
  reload: () => void;
  onError: (text: string) => void;
}) {
  const { api, t, lang } = useFrame();
  const [busy, setBusy] = useState(false);
  const [scan, setScan] = useState<Scan | null>(null);
  const { reload } = props;
  useEffect(reload, [reload]);
  const st = props.status;

  const run = async () => {
    setBusy(true);
    try {
      const found = readScan(await api.core.translatorScan());
      if (found === null) throw new Error(t("mt.err.unknown"));
      setScan(found);
      await api.core.translatorInstall({ tier: found.plan.tier, stt: found.plan.stt });
    } catch (e) {
      props.onError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const warning = st ? setupWarning(st, t) : null;
  return (
    <div className="mt-setup">
      {st?.state === "downloading" ? (
        <DownloadView status={st} onError={props.onError} t={t} lang={lang} />
      ) : (
        <button type="button" className="primary mt-scan-btn" disabled={busy} onClick={() => void run()}>
          {busy ? <span className="spinner" aria-hidden="true" /> : null}
          {busy ? t("mt.scanning") : st?.state === "error" ? t("mt.retry") : t("mt.scanAndInstall")}
        </button>
      )}
      {scan ? <ScanCard scan={scan} t={t} lang={lang} /> : null}
      {warning ? <p className="warn-line">{warning}</p> : null}
    </div>
  );
}

// The wizard's form: its own status, and errors left to the block itself.
export function WizardTranslatorSetup() {
  const { api } = useFrame();
  const { status, reload } = useSetupStatus(api);
  return <TranslatorSetup status={status} reload={reload} onError={() => {}} />;
}
