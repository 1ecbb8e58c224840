import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { Api } from "../api";
import { type Frame, FrameContext } from "../frame/context";
import { en, makeT, tr } from "../texts";
import { fakeTransport } from "../transport";
import { TryBox } from "./Blocks";
import {
  downloadLine,
  HoldChain,
  historyHead,
  langName,
  readScan,
  readStatus,
  scanRows,
  setupWarning,
  sizeText,
  stageDots,
  targetLangs,
  turnErrorText,
  upperFirst,
  voicesFor,
} from "./rules";

afterEach(cleanup);
const tTr = makeT("tr", "linux");
const tEn = makeT("en", "linux");

describe("translator texts and figures", () => {
  it.each([
    [2_900_000_000, "2,7 GB", "2.7 GB"],
    [1, "1 MB", "1 MB"],
    [0, "1 MB", "1 MB"],
    [524_288_000, "500 MB", "500 MB"],
    [999_999_999, "954 MB", "954 MB"],
    [1_073_741_824, "1,0 GB", "1.0 GB"],
  ])("%d bytes", (bytes, trText, enText) => {
    expect(sizeText(bytes, "tr")).toBe(trText);
    expect(sizeText(bytes, "en")).toBe(enText);
  });

  it("names languages in the UI language, first letter upper-cased by its rules", () => {
    expect(langName("en", "tr")).toBe("İngilizce");
    expect(langName("en", "en")).toBe("English");
    expect(langName("de", "tr")).toBe("Almanca");
    // A namer that answers in lower case, as some languages' names are.
    const lower = { of: () => "ingilizce" } as unknown as Intl.DisplayNames;
    expect(langName("en", "tr", lower)).toBe("İngilizce");
    expect(langName("en", "en", lower)).toBe("Ingilizce");
    expect(langName("qqq", "tr", { of: () => undefined } as unknown as Intl.DisplayNames)).toBe("qqq");
    expect(upperFirst("", "tr")).toBe("");
    expect(targetLangs("lite")).toEqual(["en"]);
    expect(targetLangs("cpu")).toHaveLength(27);
  });

  it("reads the scan card: the card with the most memory, its size in GB, the verdict", () => {
    const scan = readScan({
      hardware: {
        cpu: "AMD Ryzen 7",
        threads: 16,
        ram_gb: 31.6,
        gpus: [
          { name: "Small", vram_mb: 512 },
          { name: "RX 7800", vram_mb: 16384 },
        ],
        vulkan: true,
      },
      plan: { tier: "gpu", stt: "balanced", download_bytes: 2_900_000_000 },
    })!;
    expect(scanRows(scan, tTr, "tr")).toEqual({
      cpu: "AMD Ryzen 7 · 16 iş parçacığı",
      ram: "32 GB",
      gpu: "RX 7800 · 16 GB · Vulkan",
      tier: "Ekran kartıyla",
      tierHint: tTr("mt.tier.gpuHint"),
      size: "2,7 GB",
    });
    const small = readScan({
      hardware: { cpu: "x", threads: 2, ram_gb: 4, gpus: [{ name: "Tiny", vram_mb: 512 }] },
      plan: { tier: "lite", stt: "fast", download_bytes: 0 },
    })!;
    expect(scanRows(small, tEn, "en")).toMatchObject({ gpu: "Tiny · 0.5 GB", size: "Nothing to download" });
    expect(scanRows({ ...small, gpus: [] }, tEn, "en").gpu).toBe("None");
    expect(readScan({ plan: { tier: "huge" } })).toBeNull();
  });

  it("shows the download: dots, stage, percent and sizes; a cancel and a failure apart", () => {
    const st = readStatus({ state: "downloading", stage: "engine", received: 524_288_000, total: 1_048_576_000 });
    expect(stageDots("engine")).toEqual(["done", "done", "done", "now", "todo", "todo"]);
    expect(downloadLine(st, tTr, "tr")).toBe("Çeviri motoru · %50 · 500 MB / 1,0 GB");
    expect(downloadLine(readStatus({ state: "downloading", stage: "other" }), tEn, "en")).toBe(
      "Translation model · 0% · 1 MB / 1 MB",
    );
    expect(setupWarning(readStatus({ state: "error", error: "vazgeçildi" }), tTr)).toBe(
      "Kurulum durduruldu. Yeniden başlatınca kaldığı yerden sürer.",
    );
    expect(setupWarning(readStatus({ state: "error", error: "sunucu 503" }), tTr)).toBe(
      "Kurulum tamamlanamadı: sunucu 503",
    );
    expect(setupWarning(readStatus({ state: "error" }), tTr)).toBeNull();
    expect(setupWarning(readStatus({ state: "idle", error: "x" }), tTr)).toBeNull();
  });

  it("matches voices by the start of their language, ignoring case", () => {
    const voices = [
      { id: "trk/tr", name: "Turkish", lang: "tr" },
      { id: "gmw/en-US", name: "English (America)", lang: "EN-us" },
    ];
    expect(voicesFor(voices, "tr").map((v) => v.id)).toEqual(["trk/tr"]);
    expect(voicesFor(voices, "en").map((v) => v.id)).toEqual(["gmw/en-US"]);
    expect(voicesFor(voices, "de")).toEqual([]);
  });

  it("words a turn's error, and heads a history entry", () => {
    expect(
      ["too_short", "silent", "no_speech", "no_voice", "lite_only_en", "motor düştü", ""].map((e) =>
        turnErrorText(e, tTr),
      ),
    ).toEqual([
      tr["mt.err.tooShort"],
      tr["mt.err.silent"],
      tr["mt.err.noSpeech"],
      "Bu dilde konuşma sesi yok; çeviri panoya kondu.",
      tr["dict.err.liteOnlyEn"],
      "motor düştü",
      tr["mt.err.unknown"],
    ]);
    const at = new Date(2026, 0, 2, 9, 5).getTime();
    expect(
      historyHead({ mode: "translate", source: "tr", target: "en", at_ms: at, heard: "", text: "" }, tTr, "tr"),
    ).toEqual({ kind: "Çevirmen", line: "TR → EN · 09:05" });
    expect(
      historyHead({ mode: "read", source: "en", target: "tr", at_ms: at, heard: "", text: "" }, tTr, "tr").kind,
    ).toBe("Pano");
    expect(
      historyHead({ mode: "dictate", source: "tr", target: "tr", at_ms: at, heard: "", text: "" }, tTr, "tr").kind,
    ).toBe("Sesle yaz");
  });

  it("has the group's texts in both languages with the same placeholders", () => {
    const names = (s: string) =>
      [...s.matchAll(/\{(\w+)\}/g)]
        .map((m) => m[1])
        .sort()
        .join(",");
    const bad = kKeys.filter((k) => !tr[k] || !en[k] || names(tr[k]!) !== names(en[k]!));
    expect(bad).toEqual([]);
    expect(tTr("mt.voiceMissing", { lang: "Almanca" })).toBe(
      "Almanca için konuşma sesi kurulu değil (espeak-ng). Kurulana kadar çeviri panoya gider.",
    );
  });
});

// A send whose answers the test hands out one by one.
function heldSend() {
  const sent: boolean[] = [];
  const answers: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const send = (on: boolean) => {
    sent.push(on);
    return new Promise((resolve, reject) => answers.push({ resolve, reject }));
  };
  return { sent, answers, send };
}
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

describe("the hold calls", () => {
  it("send a release only after its press has been answered, even when the press fails", async () => {
    const h = heldSend();
    const chain = new HoldChain(h.send);
    const press = chain.set(true)!;
    expect(chain.set(true)).toBeNull();
    const release = chain.set(false)!;
    expect(chain.set(false)).toBeNull();
    await flush();
    expect(h.sent).toEqual([true]);
    h.answers[0]!.reject(new Error("bilinmeyen yöntem"));
    await expect(press).rejects.toThrow("bilinmeyen yöntem");
    await flush();
    expect(h.sent).toEqual([true, false]);
    h.answers[1]!.resolve(null);
    await expect(release).resolves.toBeNull();
    chain.set(true);
    chain.drop();
    expect(chain.holding).toBe(false);
  });

  it("the talk button: a quick press and release reach the core in order; a failure shows as the turn", async () => {
    const calls: { method: string; params: unknown }[] = [];
    let first: ((v: unknown) => void) | null = null;
    const api = new Api(
      fakeTransport("main", {
        rpc: (args) => {
          const a = args as { method: string; params: unknown };
          calls.push(a);
          if (a.method === "translator.cancel_turn") return { cancelled: true };
          if (first === null) return new Promise((resolve) => (first = resolve));
          throw { code: -32601, message: "bilinmeyen yöntem: translator.hold" };
        },
      }),
    );
    const frame = { api, t: tTr, lang: "tr", notify: () => {} } as unknown as Frame;
    const view = render(
      <FrameContext.Provider value={frame}>
        <TryBox hotkey={null} lite={false} dictate={false} />
      </FrameContext.Provider>,
    );
    const talk = screen.getByRole("button", { name: "Basılı tut ve konuş" });
    fireEvent.pointerDown(talk);
    fireEvent.pointerUp(talk);
    fireEvent.pointerUp(talk);
    await flush();
    expect(calls.map((c) => c.params)).toEqual([{ on: true, dictate: false }]);
    await act(async () => first!({ phase: "listening" }));
    await flush();
    expect(calls.map((c) => c.params)).toEqual([
      { on: true, dictate: false },
      { on: false, dictate: false },
    ]);
    expect(screen.getByText("bilinmeyen yöntem: translator.hold")).toBeTruthy();

    // Escape lets go without a hold call and cancels the turn.
    fireEvent.keyDown(talk, { key: " " });
    fireEvent.keyDown(talk, { key: " ", repeat: true });
    await flush();
    fireEvent.keyDown(talk, { key: "Escape" });
    fireEvent.keyUp(talk, { key: " " });
    await flush();
    expect(calls.slice(2).map((c) => [c.method, c.params])).toEqual([
      ["translator.hold", { on: true, dictate: false }],
      ["translator.cancel_turn", null],
    ]);

    // Gone while held (the panel closed): it lets go.
    fireEvent.keyDown(talk, { key: "Enter" });
    await flush();
    view.unmount();
    await flush();
    expect(calls.slice(4).map((c) => c.params)).toEqual([
      { on: true, dictate: false },
      { on: false, dictate: false },
    ]);
  });
});

const kKeys = (
  "mt.title mt.lead mt.setup mt.setupHint mt.state mt.private mt.removed mt.enabled mt.enabledHint mt.hotkey mt.hotkeyHint mt.hotkeyMissing " +
  "mt.holdMode mt.holdMode.hold mt.holdMode.toggle mt.holdMode.holdHint mt.holdMode.toggleHint mt.source stt.language.auto mt.target mt.targetHint " +
  "mt.liteOnlyEn mt.output mt.output.clipboard mt.output.voice mt.output.both mt.output.type mt.output.clipboardHint mt.output.typeHint " +
  "mt.output.voiceHint mt.overlay mt.overlayHint mt.cardPos mt.cardPosHint mt.cardPos.top mt.cardPos.topLeft mt.cardPos.topRight mt.cardPos.bottom " +
  "mt.favorites mt.favoritesHint mt.langHotkey mt.langHotkeyHint mt.readHotkey mt.readHotkeyHint mt.voice mt.voiceMissing mt.voiceInstall " +
  "mt.speed mt.speed.fast mt.speed.accurate mt.speed.fastHint mt.speed.accurateHint mt.tierChange mt.tierChangeHint mt.tier.gpu mt.tier.cpu " +
  "mt.tier.lite mt.tier.gpuHint mt.tier.cpuHint mt.tier.liteHint mt.try mt.tryHint mt.history mt.historyHint mt.historyEmpty mt.readNow " +
  "mt.err.unknown mt.err.tooShort mt.err.silent mt.err.noSpeech mt.err.noVoice dict.err.liteOnlyEn dict.enabled dict.enabledHint dict.hotkey " +
  "dict.hotkeyHint dict.hotkeyMissing dict.lang dict.target dict.targetHint dict.targetSame dict.fix dict.fixLite dict.fixHint dict.try dict.tryHint " +
  "dict.holdHint dict.holdHintKey mt.models mt.modelsHint mt.smartMissing mt.model.fast mt.model.fast.d mt.model.translate12 mt.model.translate12.d " +
  "mt.model.smart mt.model.smart.d mt.modelRecommended mt.modelReady mt.modelQuality mt.modelSpeed mt.modelSize mt.modelVram mt.modelDownload " +
  "mt.modelRemove mt.fit.gpu mt.fit.split mt.fit.cpu mt.fit.no mt.hw.cpu mt.hw.threads mt.hw.ram mt.hw.gpu mt.hw.none mt.nothingToDownload " +
  "mt.stage.sttTool mt.stage.sttModel mt.stage.sttGpu mt.stage.engine mt.stage.smart mt.stage.model mt.cancel mt.cancelled mt.setupError " +
  "mt.scanning mt.retry mt.scanAndInstall mt.engine.warm mt.engine.starting mt.engine.off mt.filesMissing mt.remove mt.removeYes mt.removeAsk edit.cancel " +
  "mt.hold mt.listening mt.working mt.holdHint mt.holdHintKey mt.typePlaceholder mt.translate mt.meta.stt mt.meta.mt mt.meta.copied " +
  "mt.meta.spoken mt.hist.read mt.hist.copy mt.hist.copied ov.modeDictate ov.modeTranslate mt.open mt.card.hide"
).split(" ");
