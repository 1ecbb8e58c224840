// The frame's settings save: local at once, the whole record to the core,
// the core's answer adopted; a refusal is shown and the stored record
// reloaded. The echo of our own save is not applied twice; a change that
// differs from ours and came while we saved is read again afterwards.

import { type Api, errorText } from "../api";
import { sameValue } from "../shared/same";

export type Settings = Record<string, unknown>;

export const kOwnEchoMs = 1000;
// Reads of the record in a row while changes keep coming meanwhile.
const kLoadTries = 3;

export class SettingsModel {
  private m_settings: Settings | null = null;
  private m_lastSave = -Infinity;
  private m_inFlight = 0;
  private m_recheck = false;
  private m_changes = 0;
  private m_saveSeq = 0;

  constructor(
    private readonly m_api: Api,
    private readonly m_onChange: (s: Settings | null) => void,
    private readonly m_warn: (text: string) => void,
    private readonly m_now: () => number = () => Date.now(),
    private readonly m_later: (fn: () => void, ms: number) => void = (fn, ms) => void setTimeout(fn, ms),
  ) {}

  get settings(): Settings | null {
    return this.m_settings;
  }

  private set(s: Settings | null): void {
    this.m_settings = s;
    ++this.m_changes;
    this.m_onChange(s);
  }

  // A change taken while the record was read (a save, or another program's
  // change from the events) may be newer than what was read, or older:
  // read again rather than put an older record over it.
  async load(): Promise<void> {
    for (let tries = 0; ; ++tries) {
      const before = this.m_changes;
      let read: Settings;
      try {
        read = await this.m_api.core.settingsGet<Settings>();
      } catch (e) {
        this.m_warn(errorText(e));
        return;
      }
      if (this.m_changes === before || tries >= kLoadTries - 1) {
        this.set(read);
        return;
      }
    }
  }

  async save(next: Settings): Promise<void> {
    this.set(next);
    this.m_lastSave = this.m_now();
    const seq = ++this.m_saveSeq;
    ++this.m_inFlight;
    try {
      const stored = await this.m_api.core.settingsSet<Settings>(next);
      this.m_lastSave = this.m_now();
      // Two choices in a row: the first one's answer would put the screen
      // back a step under the second; only the latest save's answer counts.
      if (seq === this.m_saveSeq) this.set(stored);
    } catch (e) {
      this.m_warn(errorText(e));
      await this.load();
    } finally {
      --this.m_inFlight;
    }
  }

  // A "settings_changed" that arrives while our save runs, or within 1 s of
  // it, is our own change coming back.
  // One that differs from what we hold may be another change made at the
  // same moment (a hotkey set elsewhere while a knob turns): the stored record
  // is read once the saves have settled, so that change is not lost.
  onChanged(settings: unknown): void {
    if (typeof settings !== "object" || settings === null) return;
    if (this.saving()) {
      if (!sameValue(settings, this.m_settings)) this.recheckLater();
      return;
    }
    this.set(settings as Settings);
  }

  private saving(): boolean {
    return this.m_inFlight > 0 || this.m_now() - this.m_lastSave < kOwnEchoMs;
  }

  private recheckLater(): void {
    if (this.m_recheck) return;
    this.m_recheck = true;
    const wait = () =>
      this.m_later(() => {
        if (this.saving()) return wait();
        this.m_recheck = false;
        void this.load();
      }, kOwnEchoMs);
    wait();
  }
}
