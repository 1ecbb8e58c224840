// The settings panel's group "mt": the set-up row before a tier exists,
// then every translator and voice-typing setting, the model cards, the try
// boxes and the recent translations.

import { useEffect, useState } from "react";

import { errorText } from "../api";
import type { TranslatorInstallParams } from "../api/protocol.gen";
import { useFrame } from "../frame/context";
import type { Settings } from "../frame/settings";
import type { PanelItem } from "../settings/SettingsPanel";
import { Switch } from "../settings/SettingsPanel";
import { Dropdown } from "../widgets/Dropdown";
import { HotkeyField } from "../widgets/HotkeyField";
import { HistoryBlock, ModelPicker, StateBlock, TryBox } from "./Blocks";
import { readTurn } from "./model";
import {
  kSpokenLangs,
  langName,
  readTier,
  readVoices,
  selectedModel,
  type SetupStatus,
  targetLangs,
  turnErrorText,
  type Voice,
  voicesFor,
} from "./rules";
import { TranslatorSetup } from "./Setup";

function obj(v: unknown): Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}
function str(v: unknown): string | null {
  return typeof v === "string" && v !== "" ? v : null;
}

// "tts.voices" once the group is first shown; a failure is an empty list.
export function useVoices(shown: boolean): Voice[] | null {
  const { api } = useFrame();
  const [voices, setVoices] = useState<Voice[] | null>(null);
  const [asked, setAsked] = useState(false);
  useEffect(() => {
    if (!shown || asked) return;
    setAsked(true);
    api.core.ttsVoices().then(
      (v) => setVoices(readVoices(v)),
      () => setVoices([]),
    );
  }, [api, asked, shown]);
  return voices;
}

export function useTranslatorRows(ctx: {
  settings: Settings | null;
  save: (s: Settings) => void;
  setup: { status: SetupStatus | null; reload: () => void };
  shown: boolean;
}): PanelItem[] {
  const frame = useFrame();
  const { api, t, lang, notify } = frame;
  const voices = useVoices(ctx.shown);
  const s = ctx.settings;
  if (!s) return [];
  const warn = (text: string) => {
    if (text !== "") notify({ text, tone: "warn" });
  };
  const tr = obj(s.translator);
  const tier = readTier(tr.tier);
  const item = (id: string, label: string, hint: string | null, rest: Partial<PanelItem> = {}): PanelItem => ({
    group: "mt",
    id,
    label: t(label),
    hint: hint === null ? undefined : t(hint),
    ...rest,
  });
  if (tier === null) {
    return [
      item("setup", "mt.setup", "mt.setupHint", {
        block: <TranslatorSetup status={ctx.setup.status} reload={ctx.setup.reload} onError={warn} />,
      }),
    ];
  }

  const lite = tier === "lite";
  const saveTr = (patch: Record<string, unknown>) => ctx.save({ ...s, translator: { ...tr, ...patch } });
  const install = (params: Record<string, unknown>) =>
    api.core.translatorInstall(params as TranslatorInstallParams).catch((e: unknown) => warn(errorText(e)));
  const sw = (key: string, label: string, rest: { on?: boolean; disabled?: boolean } = {}) => (
    <Switch
      label={t(label)}
      on={rest.on ?? tr[key] === true}
      disabled={rest.disabled}
      onChange={(on) => saveTr({ [key]: on })}
    />
  );
  const hk = (key: string, label: string) => (
    <HotkeyField api={api} t={t} label={t(label)} value={str(tr[key])} onChange={(v) => saveTr({ [key]: v })} />
  );
  const list = (
    label: string,
    value: string,
    options: readonly { value: string; label: string; hint?: string }[],
    onChange: (v: string) => void,
  ) => (
    <Dropdown
      label={t(label)}
      value={options.some((o) => o.value === value) ? value : (options[0]?.value ?? "")}
      options={options}
      onChange={onChange}
    />
  );
  const named = (codes: readonly string[]) => codes.map((c) => ({ value: c, label: langName(c, lang) }));
  const targets = targetLangs(tier);
  const target = str(tr.target) ?? "en";
  const output = str(tr.output) ?? "clipboard";
  const stt = str(tr.stt) ?? "fast";
  const favorites = Array.isArray(tr.favorites) ? tr.favorites.filter((c): c is string => typeof c === "string") : [];
  const model = selectedModel(tr);
  const modelMissing = ctx.setup.status?.models.find((m) => m.id === model)?.ready === false;

  const rows: PanelItem[] = [
    item("state", "mt.state", "mt.private", {
      block: (
        <StateBlock
          status={ctx.setup.status}
          reload={ctx.setup.reload}
          tier={tier}
          onRemove={() => {}}
          onError={warn}
        />
      ),
    }),
    item("enabled", "mt.enabled", "mt.enabledHint", { control: sw("enabled", "mt.enabled") }),
    item("hotkey", "mt.hotkey", str(tr.hotkey) ? "mt.hotkeyHint" : "mt.hotkeyMissing", {
      control: hk("hotkey", "mt.hotkey"),
    }),
    item("hold_mode", "mt.holdMode", tr.hold_mode === "toggle" ? "mt.holdMode.toggleHint" : "mt.holdMode.holdHint", {
      control: list(
        "mt.holdMode",
        tr.hold_mode === "toggle" ? "toggle" : "hold",
        [
          { value: "hold", label: t("mt.holdMode.hold") },
          { value: "toggle", label: t("mt.holdMode.toggle") },
        ],
        (v) => saveTr({ hold_mode: v }),
      ),
    }),
    item("source", "mt.source", null, {
      control: list(
        "mt.source",
        str(tr.source) ?? "auto",
        [{ value: "auto", label: t("stt.language.auto") }, ...named(kSpokenLangs)],
        (v) => saveTr({ source: v }),
      ),
    }),
    item("target", "mt.target", lite ? "mt.liteOnlyEn" : "mt.targetHint", {
      control: list("mt.target", target, named(targets), (v) => saveTr({ target: v })),
    }),
    item(
      "output",
      "mt.output",
      output === "type"
        ? "mt.output.typeHint"
        : output === "voice" || output === "both"
          ? "mt.output.voiceHint"
          : "mt.output.clipboardHint",
      {
        control: list(
          "mt.output",
          output,
          (["clipboard", "voice", "both", "type"] as const).map((v) => ({ value: v, label: t(`mt.output.${v}`) })),
          (v) => saveTr({ output: v }),
        ),
      },
    ),
    item("overlay", "mt.overlay", "mt.overlayHint", { control: sw("overlay", "mt.overlay") }),
  ];
  if (tr.overlay === true) {
    rows.push(
      item("card_pos", "mt.cardPos", "mt.cardPosHint", {
        control: list(
          "mt.cardPos",
          str(tr.card_pos) ?? "top",
          [
            { value: "top", label: t("mt.cardPos.top") },
            { value: "top_left", label: t("mt.cardPos.topLeft") },
            { value: "top_right", label: t("mt.cardPos.topRight") },
            { value: "bottom", label: t("mt.cardPos.bottom") },
          ],
          (v) => saveTr({ card_pos: v }),
        ),
      }),
    );
  }
  rows.push(
    item("favorites", "mt.favorites", "mt.favoritesHint", {
      block: (
        <div className="mt-favs" role="group" aria-label={t("mt.favorites")}>
          {targets.map((c) => {
            const on = favorites.includes(c);
            return (
              <button
                key={c}
                type="button"
                data-lang={c}
                className={on ? "chip-btn on" : "chip-btn"}
                aria-pressed={on}
                onClick={() => saveTr({ favorites: on ? favorites.filter((f) => f !== c) : [...favorites, c] })}
              >
                {langName(c, lang)}
              </button>
            );
          })}
        </div>
      ),
    }),
    item("lang_hotkey", "mt.langHotkey", "mt.langHotkeyHint", { control: hk("lang_hotkey", "mt.langHotkey") }),
    item("read_hotkey", "mt.readHotkey", "mt.readHotkeyHint", { control: hk("read_hotkey", "mt.readHotkey") }),
  );
  if (output === "voice" || output === "both") {
    const matching = voices === null ? null : voicesFor(voices, target);
    if (matching !== null && matching.length === 0) {
      rows.push({
        ...item("voice", "mt.voice", null),
        hint: t("mt.voiceMissing", { lang: langName(target, lang) }),
        control: (
          <button
            type="button"
            onClick={() => api.invoke("open_speech_settings").catch((e: unknown) => warn(errorText(e)))}
          >
            {t("mt.voiceInstall")}
          </button>
        ),
      });
    } else if (matching !== null) {
      const current = str(tr.voice);
      rows.push(
        item("voice", "mt.voice", null, {
          control: list(
            "mt.voice",
            matching.some((v) => v.id === current) ? current! : matching[0]!.id,
            matching.map((v) => ({ value: v.id, label: v.name })),
            (v) => saveTr({ voice: v }),
          ),
        }),
      );
    } else {
      rows.push(item("voice", "mt.voice", null));
    }
  }
  rows.push(
    item("speed", "mt.speed", stt === "fast" ? "mt.speed.fastHint" : "mt.speed.accurateHint", {
      control: list(
        "mt.speed",
        stt === "fast" ? "fast" : "balanced",
        [
          { value: "fast", label: t("mt.speed.fast") },
          { value: "balanced", label: t("mt.speed.accurate") },
        ],
        (v) => {
          if (v !== (stt === "fast" ? "fast" : "balanced")) void install({ tier, stt: v });
        },
      ),
    }),
    item("tier", "mt.tierChange", "mt.tierChangeHint", {
      control: list(
        "mt.tierChange",
        tier,
        (["gpu", "cpu", "lite"] as const).map((v) => ({ value: v, label: t(`mt.tier.${v}`) })),
        (v) => {
          if (v !== tier) void install({ tier: v, stt });
        },
      ),
    }),
    item("try", "mt.try", "mt.tryHint", { block: <TryBox hotkey={str(tr.hotkey)} lite={lite} dictate={false} /> }),
    item("history", "mt.history", "mt.historyHint", {
      control: lite ? undefined : (
        <button
          type="button"
          onClick={() =>
            api.core.translatorReadClipboard().then(
              (v) => {
                const turn = readTurn(v);
                if (turn?.phase === "done") notify({ text: turn.text, tone: "info" });
                else warn(turnErrorText(turn?.error ?? "", t));
              },
              (e: unknown) => warn(errorText(e)),
            )
          }
        >
          {t("mt.readNow")}
        </button>
      ),
      block: <HistoryBlock onError={warn} />,
    }),
    item("dictate", "dict.enabled", "dict.enabledHint", { control: sw("dictate", "dict.enabled") }),
  );
  if (tr.dictate === true) {
    rows.push(
      item("dictate_hotkey", "dict.hotkey", str(tr.dictate_hotkey) ? "dict.hotkeyHint" : "dict.hotkeyMissing", {
        control: hk("dictate_hotkey", "dict.hotkey"),
      }),
      item("dictate_lang", "dict.lang", null, {
        control: list("dict.lang", str(tr.dictate_lang) ?? "tr", named(kSpokenLangs), (v) =>
          saveTr({ dictate_lang: v }),
        ),
      }),
      item("dictate_target", "dict.target", "dict.targetHint", {
        control: list(
          "dict.target",
          str(tr.dictate_target) ?? "",
          [{ value: "", label: t("dict.targetSame") }, ...named(targets)],
          (v) => saveTr({ dictate_target: v === "" ? null : v }),
        ),
      }),
      item("dictate_fix", "dict.fix", lite ? "dict.fixLite" : "dict.fixHint", {
        control: sw("dictate_fix", "dict.fix", { on: tr.dictate_fix === true && !lite, disabled: lite }),
      }),
      item("dictate_try", "dict.try", "dict.tryHint", {
        block: <TryBox hotkey={str(tr.dictate_hotkey)} lite={lite} dictate />,
      }),
    );
  }
  if (!lite) {
    rows.push(
      item("smart", "mt.models", modelMissing ? "mt.smartMissing" : "mt.modelsHint", {
        block: (
          <ModelPicker
            selected={model}
            setup={ctx.setup.status}
            onSelect={(id) => saveTr({ model: id, smart: id === "smart" })}
            onDownload={(id) => {
              saveTr({ model: id, smart: id === "smart" });
              void install({ tier, stt, model: id });
            }}
            onError={warn}
          />
        ),
      }),
    );
  }
  return rows;
}
