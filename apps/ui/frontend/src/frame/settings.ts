// The frame's settings save: local at once, the whole record to the core,
// the core's answer adopted; a refusal is shown and the stored record
// reloaded. The echo of our own save is not applied twice.

import { type Api, errorText } from "../api";

export type Settings = Record<string, unknown>;

export const kOwnEchoMs = 1000;

export class SettingsModel {
  private m_settings: Settings | null = null;
  private m_lastSave = -Infinity;
  private m_inFlight = 0;

  constructor(
    private readonly m_api: Api,
    private readonly m_onChange: (s: Settings | null) => void,
    private readonly m_warn: (text: string) => void,
    private readonly m_now: () => number = () => Date.now(),
  ) {}

  get settings(): Settings | null {
    return this.m_settings;
  }

  private set(s: Settings | null): void {
    this.m_settings = s;
    this.m_onChange(s);
  }

  async load(): Promise<void> {
    try {
      this.set(await this.m_api.rpc<Settings>("settings.get"));
    } catch (e) {
      this.m_warn(errorText(e));
    }
  }

  async save(next: Settings): Promise<void> {
    this.set(next);
    this.m_lastSave = this.m_now();
    ++this.m_inFlight;
    try {
      const stored = await this.m_api.rpc<Settings>("settings.set", next);
      this.m_lastSave = this.m_now();
      this.set(stored);
    } catch (e) {
      this.m_warn(errorText(e));
      await this.load();
    } finally {
      --this.m_inFlight;
    }
  }

  // A "settings_changed" that arrives while our save runs, or within 1 s of
  // it, is our own change coming back.
  onChanged(settings: unknown): void {
    if (this.m_inFlight > 0 || this.m_now() - this.m_lastSave < kOwnEchoMs) return;
    if (typeof settings === "object" && settings !== null) this.set(settings as Settings);
  }
}
