import { createContext, useContext } from "react";

import type { Api } from "../api";
import type { HealthReport } from "../doctor/model";
import type { Lang, Platform, Translate } from "../texts";
import type { NoticeInput } from "./notices";
import type { Prefs } from "./prefs";
import type { Settings } from "./settings";

// The Soundpad list found on this computer, and the frame's one import.
export interface SoundpadHandle {
  path: string | null;
  busy: boolean;
  run: (path: string) => Promise<void>;
}

// The places that host pieces of a later build stay hidden until that piece
// exists: nothing on the screen may do nothing.
export interface Pieces {
  routeDoctor: boolean;
  translatorSetup: boolean;
  doctorPanel: boolean;
  tour: boolean;
  liteLook: boolean;
}
export const kPieces: Readonly<Pieces> = {
  routeDoctor: true,
  translatorSetup: true,
  doctorPanel: true,
  tour: true,
  liteLook: true,
};

// What the frame hands every screen.
export interface Frame {
  api: Api;
  t: Translate;
  lang: Lang;
  setLang: (lang: Lang) => void;
  prefs: Prefs;
  setPrefs: (prefs: Prefs) => void;
  settings: Settings | null;
  saveSettings: (next: Settings) => void;
  // The same save, ending when the core has answered (for serial savers).
  saveSettingsWait: (next: Settings) => Promise<void>;
  status: Record<string, unknown> | null;
  notify: (n: NoticeInput) => void;
  offline: boolean;
  // A request of the frame's "show missing sounds" action; the library
  // picks it up by its counter.
  showMissing: { seq: number };
  requestShowMissing: () => void;
  // A request to show the whole library (the tour starts there).
  showAll: { seq: number };
  soundpad: SoundpadHandle;
  platform: Platform;
  pieces: Pieces;
  // The lite look is on (it also stills every animation).
  lite: boolean;
  openSettings: (group?: string | null) => void;
  openWizard: () => void;
  // The header's doctor button: its lamp (the worst problem other than the
  // missing files) and the opener.
  doctor: { lamp: "warn" | "error" | null; open: () => void; adopt: (report: HealthReport) => void };
}

export const FrameContext = createContext<Frame | null>(null);

export function useFrame(): Frame {
  const f = useContext(FrameContext);
  if (!f) throw new Error("useFrame outside AppRoot");
  return f;
}
