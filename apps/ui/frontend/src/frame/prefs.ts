// The UI preferences record stored whole under "ui.prefs", and the language.

export type Perf = "auto" | "high" | "low";
export type Theme = "auto" | "dark" | "light";
export type KeyboardModel = "auto" | "full" | "tkl" | "75" | "65" | "60";

export interface Prefs {
  onTop: boolean;
  typeToSearch: boolean;
  tourSeen: number;
  smartOpen: boolean;
  coachSeen: boolean;
  perf: Perf;
  perfNoticed: boolean;
  theme: Theme;
  keyboard: KeyboardModel;
}

export const kDefaultPrefs: Readonly<Prefs> = {
  onTop: false,
  typeToSearch: false,
  tourSeen: 0,
  smartOpen: true,
  coachSeen: false,
  perf: "auto",
  perfNoticed: false,
  theme: "auto",
  keyboard: "auto",
};

function oneOf<T extends string>(v: unknown, allowed: readonly T[], dflt: T): T {
  return typeof v === "string" && (allowed as readonly string[]).includes(v) ? (v as T) : dflt;
}
function bool(v: unknown, dflt: boolean): boolean {
  return typeof v === "boolean" ? v : dflt;
}

// Every member that is missing or of the wrong kind takes its default.
export function readPrefs(stored: unknown): Prefs {
  const o = (typeof stored === "object" && stored !== null && !Array.isArray(stored) ? stored : {}) as Record<
    string,
    unknown
  >;
  const d = kDefaultPrefs;
  const tour = o.tourSeen;
  return {
    onTop: bool(o.onTop, d.onTop),
    typeToSearch: bool(o.typeToSearch, d.typeToSearch),
    tourSeen: typeof tour === "number" && Number.isFinite(tour) && tour >= 0 ? tour : d.tourSeen,
    smartOpen: bool(o.smartOpen, d.smartOpen),
    coachSeen: bool(o.coachSeen, d.coachSeen),
    perf: oneOf(o.perf, ["auto", "high", "low"], d.perf),
    perfNoticed: bool(o.perfNoticed, d.perfNoticed),
    theme: oneOf(o.theme, ["auto", "dark", "light"], d.theme),
    keyboard: oneOf(o.keyboard, ["auto", "full", "tkl", "75", "65", "60"], d.keyboard),
  };
}

export type Lang = "tr" | "en";

// A stored "tr" or "en" wins; never stored, the browser's language decides.
export function readLang(stored: unknown, navigatorLanguage: string): Lang {
  if (stored === "tr" || stored === "en") return stored;
  return navigatorLanguage.toLowerCase().startsWith("tr") ? "tr" : "en";
}

// The wizard shows at start when it was never finished, or when it was but
// the microphone component is registered with its file gone.
export function wizardNeeded(wizardDone: unknown, micState: string | null, apoFileMissing: boolean): boolean {
  if (wizardDone !== true) return true;
  return micState === "no_apo" && apoFileMissing;
}
