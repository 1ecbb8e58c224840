// Written by scripts/gen-protocol from apps/core/protocol/protocol.json; do not
// edit. Every method of the core as a typed function, every event as one member
// of a union, and the web-service paths the front end sends through "cloud.call".

export type Settings = {
  block_voice: boolean;
  capture_buffer_secs: number;
  classify: boolean;
  diagnostics: boolean;
  discord_presence: boolean;
  discord_presence_names: boolean;
  discord_remote: boolean;
  discord_weekly: boolean;
  duck_others: string;
  exclusive: boolean;
  grab_hotkey: string | null;
  menu_hotkey: string | null;
  mic_output: string;
  mic_volume: number;
  modifier_guard: string;
  normalize: boolean;
  output_device: unknown;
  overlay_screen: number | null;
  pause_hotkeys_hotkey: unknown;
  pause_play_hotkey: unknown;
  pause_while_typing: boolean;
  ptt_delay_ms: number;
  random_hotkey: string | null;
  record_app: string | null;
  record_device: unknown;
  record_exclude: unknown;
  record_source: string;
  record_trim_silence: boolean;
  remote_api: boolean;
  replay_hotkey: unknown;
  spam_guard: boolean;
  speaker_volume: number;
  stop_all_hotkey: string | null;
  target: string;
  target_hotkey: unknown;
  target_lufs: number;
  transcribe: {
    auto: boolean;
    enabled: boolean;
    language: string;
    quality: string;
    share: boolean;
  };
  translator: {
    card_pos: string;
    dictate: boolean;
    dictate_fix: boolean;
    dictate_hotkey: string | null;
    dictate_lang: string;
    dictate_target: unknown;
    enabled: boolean;
    favorites: unknown[];
    hold_mode: string;
    hotkey: string | null;
    lang_hotkey: unknown;
    model: string | null;
    output: string;
    overlay: boolean;
    read_hotkey: unknown;
    smart: boolean;
    source: string;
    stt: string;
    target: string;
    tier: string | null;
    voice: unknown;
  };
  voice: {
    ai: Record<string, unknown>;
    ai_clean: boolean;
    clean: Record<string, unknown>;
    clean_profile: string;
    clean_profiles: unknown[];
    custom: unknown[];
    effect: string | null;
    enabled: boolean;
    hotkeys: Record<string, unknown>;
    monitor: boolean;
    monitor_volume: number;
    overrides: Record<string, unknown>;
    toggle_hotkey: unknown;
  };
  voice_boost_db: number;
  voice_mic: string | null;
  volume_down_hotkey: unknown;
  volume_up_hotkey: unknown;
};

export type Sound = {
  added_ms: number;
  category_id: unknown;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: unknown;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: unknown;
  layers: number;
  looped: boolean;
  lufs: number;
  missing: boolean;
  name: string;
  origin: unknown;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: unknown;
  source_channels: number;
  source_rate: number;
  target: unknown;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};

export type Status = {
  cached_mb: number | null;
  discord: string | null;
  headset_mic_in_use: unknown;
  mic: string | null;
  mic_device: string | null;
  mic_format: number[] | null;
  mic_level: number | null;
  mic_output: string | null;
  online: {
    current: string;
    latest: Record<string, unknown> | null;
    update: Record<string, unknown>;
    update_available: boolean;
  } | null;
  sounds: number | null;
  speaker: string | null;
  version: string | null;
};

export type PingResult = {
  version: string;
};
export type CoreShutdownResult = {
  accepted: boolean;
};
export type StatusResult = Status;
export type PlayParams = {
  id: number;
  target?: string | null;
  start_ms?: unknown;
};
export type PlayResult = {
  voice: number;
};
export type PlayFileParams = {
  path: string;
  target?: string | null;
};
export type PlayFileResult = {
  voice: number;
};
export type PauseParams = {
  voice: number;
  paused: boolean;
};
export type PauseResult = {
  paused: boolean;
};
export type SeekParams = {
  voice: number;
  ms: number;
};
export type SeekResult = {
  offset_ms: number;
};
export type StopParams = {
  voice: number;
};
export type StopResult = null;
export type StopAllResult = null;
export type SettingsGetResult = Settings;
export type SettingsSetParams = {
  mic_volume?: number;
  speaker_volume?: number;
  target?: string;
  normalize?: boolean;
  target_lufs?: number;
  block_voice?: boolean;
  spam_guard?: boolean;
  exclusive?: boolean;
  stop_all_hotkey?: string | null;
  grab_hotkey?: string | null;
  random_hotkey?: string | null;
  replay_hotkey?: unknown;
  target_hotkey?: unknown;
  pause_hotkeys_hotkey?: unknown;
  volume_up_hotkey?: unknown;
  volume_down_hotkey?: unknown;
  pause_play_hotkey?: unknown;
  menu_hotkey?: string | null;
  overlay_screen?: number | null;
  mic_output?: string;
  voice_mic?: string | null;
  pause_while_typing?: boolean;
  modifier_guard?: string;
  ptt_delay_ms?: number;
  duck_others?: string;
  capture_buffer_secs?: number;
  voice_boost_db?: number;
  record_source?: string;
  record_device?: unknown;
  record_app?: string | null;
  record_exclude?: unknown;
  output_device?: unknown;
  record_trim_silence?: boolean;
  discord_presence?: boolean;
  discord_presence_names?: boolean;
  discord_weekly?: boolean;
  discord_remote?: boolean;
  classify?: boolean;
  remote_api?: boolean;
  diagnostics?: boolean;
  transcribe?: Record<string, unknown>;
  translator?: Record<string, unknown>;
  voice?: Record<string, unknown>;
};
export type SettingsSetResult = Settings;
export type UiGetParams = {
  key: string;
};
export type UiGetResult = unknown;
export type UiSetParams = {
  key: string;
  value: unknown;
};
export type UiSetResult = null;
export type MenuToggleResult = null;
export type MenuTakePendingResult = {
  pending: boolean;
};
export type HotkeysHoldParams = {
  on?: boolean | null;
  session?: string | null;
  menu?: boolean | null;
  seq?: number | null;
};
export type HotkeysHoldResult = {
  ok: boolean;
};
export type LibraryExportParams = {
  path: string;
};
export type LibraryExportResult = {
  bytes: number;
  missing: number[];
  path: string;
  sounds: number;
};
export type LibraryMergeParams = {
  path: string;
};
export type LibraryMergeResult = {
  added: number;
  failed: number;
  hotkeys_dropped: number;
  skipped: number;
};
export type LibraryRestoreParams = {
  path: string;
};
export type LibraryRestoreResult = {
  safety_backup: string;
  sounds: number;
};
export type LibraryImportSplParams = {
  path: string;
};
export type LibraryImportSplResult = {
  added: number;
  already: number;
  categories: number;
  failed: number;
  missing: number;
  total: number;
};
export type LibrarySplDefaultResult = {
  path: string | null;
};
export type DevicesCaptureResult = {
  apo_file_missing: boolean;
  apo_registered: boolean;
  devices: {
    apo: boolean;
    apps: unknown[];
    bluetooth: boolean;
    id: string;
    is_default: boolean;
    is_default_communications: boolean;
    level: number;
    name: string;
  }[];
};
export type DevicesRenderResult = {
  id: string;
  is_default: boolean;
  name: string;
}[];
export type DevicesMicLevelParams = {
  id: string;
  level: number;
};
export type DevicesMicLevelResult = {
  level: number;
};
export type DevicesDiagnoseResult = {
  devices: {
    apo: boolean;
    apps: unknown[];
    bluetooth: boolean;
    id: string;
    is_default: boolean;
    is_default_communications: boolean;
    level: number;
    name: string;
  }[];
  mic_state: string;
  mode: string;
  verdict: {
    apps?: unknown[];
    device?: string;
    device_name?: string;
    installed_name?: string;
    kind: string;
    suggest?: string;
  };
};
export type RecordAppsResult = unknown[];
export type RecordStartResult = {
  buffer_secs: number;
  buffered_ms: number;
  device: string;
  device_id: unknown;
  elapsed_ms: number;
  error: unknown;
  full: boolean;
  level: number;
  limit_ms: number;
  recording: boolean;
  source: string;
};
export type RecordStateResult = {
  buffer_secs: number;
  buffered_ms: number;
  device: unknown;
  device_id: unknown;
  elapsed_ms: number;
  error: unknown;
  full: boolean;
  level: number;
  limit_ms: number;
  recording: boolean;
  source: string;
};
export type RecordSaveParams = {
  name?: string | null;
  category_id?: unknown;
  grab_secs?: unknown;
};
export type RecordSaveResult = {
  added_ms: number;
  category_id: unknown;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: unknown;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: unknown;
  layers: number;
  looped: boolean;
  lufs: unknown;
  missing: boolean;
  name: string;
  origin: string;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: unknown;
  source_channels: number;
  source_rate: number;
  target: unknown;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};
export type RecordCancelResult = {
  buffer_secs: number;
  buffered_ms: number;
  device: unknown;
  device_id: unknown;
  elapsed_ms: number;
  error: unknown;
  full: boolean;
  level: number;
  limit_ms: number;
  recording: boolean;
  source: string;
};
export type SoundsListResult = ({
  added_ms: number;
  category_id: number | null;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: string | null;
  id: number;
  kind: string | null;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: number | null;
  layers: number;
  looped: boolean;
  lufs: number | null;
  missing: boolean;
  name: string;
  origin: string | null;
  pack_id: string | null;
  path: string;
  play_count: number;
  remote_id: string | null;
  source_channels: number;
  source_rate: number;
  target: string | null;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
})[];
export type SoundsImportParams = {
  paths: readonly string[];
};
export type SoundsImportResult = {
  added: ({
    added_ms: number;
    category_id: unknown;
    duration_ms: number;
    effects: Record<string, unknown>;
    favorite: boolean;
    file_size: number;
    hotkey: unknown;
    id: number;
    kind: unknown;
    kind_sure: boolean;
    kind_user: boolean;
    last_played_ms: unknown;
    layers: number;
    looped: boolean;
    lufs: number | null;
    missing: boolean;
    name: string;
    origin: unknown;
    pack_id: unknown;
    path: string;
    play_count: number;
    remote_id: unknown;
    source_channels: number;
    source_rate: number;
    target: unknown;
    transcript: unknown;
    transcript_lang: unknown;
    transcript_state: unknown;
    trimmed: boolean;
    true_peak: number;
    volume: number;
  })[];
  errors: {
    error: string;
    path: string;
  }[];
};
export type SoundsUpdateParams = {
  id: number;
  looped?: boolean | null;
  name?: string | null;
  category_id?: number | null;
  hotkey?: string | null;
  favorite?: boolean | null;
  target?: string | null;
  volume?: unknown;
  effects?: unknown;
};
export type SoundsUpdateResult = {
  added_ms: number;
  category_id: number | null;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: string | null;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: number | null;
  layers: number;
  looped: boolean;
  lufs: number | null;
  missing: boolean;
  name: string;
  origin: unknown;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: unknown;
  source_channels: number;
  source_rate: number;
  target: string | null;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};
export type SoundsUpdateManyParams = {
  ids: readonly number[];
  hotkey?: unknown;
  volume?: number | null;
  target?: string | null;
  category_id?: number | null;
  looped?: boolean | null;
  name?: string | null;
  favorite?: boolean | null;
  effects?: unknown;
};
export type SoundsUpdateManyResult = {
  updated: number;
};
export type SoundsRemoveParams = {
  id: number;
};
export type SoundsRemoveResult = null;
export type SoundsRemoveManyParams = {
  ids: readonly number[];
};
export type SoundsRemoveManyResult = {
  missing: number;
  removed: number;
  skipped: number;
};
export type SoundsMergeParams = {
  groups: unknown;
};
export type SoundsMergeResult = {
  removed: number;
  removed_ids: number[];
  skipped: number;
};
export type SoundsSetKindParams = {
  ids: readonly number[];
  kind?: string | null;
};
export type SoundsSetKindResult = {
  updated: number;
};
export type SoundsTrimParams = {
  id: number;
  keep: readonly (readonly number[])[];
  mode: string;
  name?: unknown;
};
export type SoundsTrimResult = Sound;
export type SoundsRelinkParams = {
  id: number;
  path: string;
};
export type SoundsRelinkResult = {
  added_ms: number;
  category_id: number | null;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: unknown;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: unknown;
  layers: number;
  looped: boolean;
  lufs: number;
  missing: boolean;
  name: string;
  origin: unknown;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: unknown;
  source_channels: number;
  source_rate: number;
  target: string | null;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};
export type SoundsApplyEffectsParams = {
  id: number;
  range?: unknown;
  effects: Record<string, unknown>;
  mode?: unknown;
  name?: unknown;
  layer?: unknown;
};
export type SoundsApplyEffectsResult = Sound;
export type SoundsPreviewEffectsParams = {
  id: number;
  range?: unknown;
  effects: Record<string, unknown>;
  layer?: unknown;
};
export type SoundsPreviewEffectsResult = {
  voice: number;
};
export type SoundsPreviewTrimParams = {
  id: number;
  keep: readonly (readonly number[])[];
};
export type SoundsPreviewTrimResult = {
  latency_ms: number;
  voice: number;
};
export type SoundsEditUndoParams = {
  id: number;
};
export type SoundsEditUndoResult = {
  redo: number;
  sound: {
    added_ms: number;
    category_id: unknown;
    duration_ms: number;
    effects: Record<string, unknown>;
    favorite: boolean;
    file_size: number;
    hotkey: unknown;
    id: number;
    kind: unknown;
    kind_sure: boolean;
    kind_user: boolean;
    last_played_ms: unknown;
    layers: number;
    looped: boolean;
    lufs: number;
    missing: boolean;
    name: string;
    origin: unknown;
    pack_id: unknown;
    path: string;
    play_count: number;
    remote_id: unknown;
    source_channels: number;
    source_rate: number;
    target: unknown;
    transcript: unknown;
    transcript_lang: unknown;
    transcript_state: unknown;
    trimmed: boolean;
    true_peak: number;
    volume: number;
  };
  undo: number;
};
export type SoundsEditRedoParams = {
  id: number;
};
export type SoundsEditRedoResult = {
  redo: number;
  sound: {
    added_ms: number;
    category_id: unknown;
    duration_ms: number;
    effects: Record<string, unknown>;
    favorite: boolean;
    file_size: number;
    hotkey: unknown;
    id: number;
    kind: unknown;
    kind_sure: boolean;
    kind_user: boolean;
    last_played_ms: unknown;
    layers: number;
    looped: boolean;
    lufs: number;
    missing: boolean;
    name: string;
    origin: unknown;
    pack_id: unknown;
    path: string;
    play_count: number;
    remote_id: unknown;
    source_channels: number;
    source_rate: number;
    target: unknown;
    transcript: unknown;
    transcript_lang: unknown;
    transcript_state: unknown;
    trimmed: boolean;
    true_peak: number;
    volume: number;
  };
  undo: number;
};
export type SoundsEditEndParams = {
  id: number;
};
export type SoundsEditEndResult = {
  ok: boolean;
};
export type SoundsPeaksParams = {
  id: number;
  buckets?: number | null;
};
export type SoundsPeaksResult = {
  duration_ms: number;
  peaks: number[];
};
export type SoundsLayersParams = {
  id: unknown;
};
export type SoundsLayersResult = {
  gain_db: number;
  idx: number;
  kind: string;
  muted: boolean;
  path: string;
}[];
export type SoundsLayerMixParams = {
  id: unknown;
  idx: unknown;
  gain_db: unknown;
  muted: unknown;
};
export type SoundsLayerMixResult = Sound;
export type SoundsLayerPeaksParams = {
  id: unknown;
  idx: unknown;
  buckets: unknown;
};
export type SoundsLayerPeaksResult = {
  peaks: number[];
};
export type SoundsLayerExportParams = {
  id: unknown;
  idx: unknown;
};
export type SoundsLayerExportResult = Sound;
export type CategoriesListResult = ({
  color: string | null;
  id: number;
  name: string;
  parent_id: number | null;
})[];
export type CategoriesCreateParams = {
  name: string;
  parent_id?: number | null;
};
export type CategoriesCreateResult = {
  color: unknown;
  id: number;
  name: string;
  parent_id: number | null;
};
export type CategoriesRenameParams = {
  id: number;
  name: string;
};
export type CategoriesRenameResult = {
  color: unknown;
  id: number;
  name: string;
  parent_id: unknown;
};
export type CategoriesParentParams = {
  id: number;
  parent_id?: number | null;
};
export type CategoriesParentResult = {
  color: unknown;
  id: number;
  name: string;
  parent_id: number | null;
};
export type CategoriesColorParams = {
  id: number;
  color?: string | null;
};
export type CategoriesColorResult = {
  color: string;
  id: number;
  name: string;
  parent_id: unknown;
};
export type CategoriesRemoveParams = {
  id: number;
};
export type CategoriesRemoveResult = null;
export type TrashListResult = {
  deleted_ms: number;
  duration_ms: number;
  id: number;
  name: string;
  restorable: boolean;
}[];
export type TrashRestoreParams = {
  id: number;
};
export type TrashRestoreResult = {
  added_ms: number;
  category_id: unknown;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: unknown;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: unknown;
  layers: number;
  looped: boolean;
  lufs: number | null;
  missing: boolean;
  name: string;
  origin: unknown;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: unknown;
  source_channels: number;
  source_rate: number;
  target: unknown;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};
export type TrashPurgeParams = {
  id?: number | null;
};
export type TrashPurgeResult = {
  purged: number;
};
export type VoiceStateResult = {
  ai: string;
  ai_denoise_available: boolean;
  cable: boolean;
  denoise_available: boolean;
  meter: {
    ai_active: boolean;
    ai_misses: number;
    ai_overloads: number;
    comp_db: number;
    gate_open: boolean;
    in_db: number;
    latency_ms: number;
    out_db: number;
    own_hz: number;
    pitch_hz: number;
    route_gaps: number;
    speech: number;
  };
  rate: number | null;
  status: string;
};
export type VoiceMeterParams = {
  on?: boolean | null;
};
export type VoiceMeterResult = {
  ok: boolean;
};
export type VoicePresetsResult = {
  clean_profiles: {
    id: string;
    params: Record<string, unknown>;
  }[];
  clean_recommended: {
    body: number;
    clarity: number;
    deesser: number;
    denoise: number;
    engine: string;
    eq: unknown[];
    gate_db: number;
    gate_depth: number;
    leveler: number;
    low_cut_hz: number;
    preserve: number;
    voice_gate: boolean;
    voice_gate_sensitivity: number;
    warmth: number;
  };
  defaults: {
    band_high_hz: number;
    band_low_hz: number;
    bass_boost_db: number;
    breath: number;
    chorus: number;
    comp: number;
    crackle: number;
    crush_bits: number;
    crush_rate: number;
    drive: number;
    dry: number;
    echo_feedback: number;
    echo_mix: number;
    echo_ms: number;
    eq: unknown[];
    flanger: number;
    formant: number;
    output_db: number;
    pitch: number;
    pitch_target_hz: number;
    radio_noise: number;
    reverb_mix: number;
    reverb_size: number;
    ring_hz: number;
    ring_mix: number;
    robot: number;
    robot_hz: number;
    tremolo: number;
    tremolo_hz: number;
    tune: number;
    vibrato_cents: number;
    vibrato_hz: number;
    vocoder: number;
    vocoder_hz: number;
    whisper: number;
  };
  eq_freqs: number[];
  presets: {
    glyph: string;
    group: string;
    id: string;
    params: Record<string, unknown>;
    tint: string;
  }[];
};
export type VoiceAnalyzeParams = {
  start?: boolean | null;
};
export type VoiceAnalyzeResult = {
  ok: boolean;
};
export type VoiceAnalyzeStatusResult = {
  analysis?: {
    clipped: number;
    f0_hz: number;
    low_db: number;
    noise_db: number;
    peak_db: number;
    presence_db: number;
    sibilance_db: number;
    snr_db: number;
    speech_db: number;
    speech_secs: number;
    spread_db: number;
  };
  level_db?: number;
  progress?: number;
  state: string;
  suggestion?: {
    clean: Record<string, unknown>;
    gain_db: number;
    notes: unknown[];
  };
};
export type VoiceAiCatalogResult = {
  available: boolean;
  bytes: number;
  download: {
    error: string | null;
    received: number;
    state: string;
    total: number;
  };
  present: boolean;
  voices: ({
    credit: string | null;
    f0: number;
    formant: number;
    gender: string;
    name: string;
  })[];
};
export type VoiceAiDownloadResult = null;
export type TtsVoicesResult = {
  id: string;
  lang: string;
  name: string;
}[];
export type TtsPreviewParams = {
  text: string;
  voice?: string | null;
  rate?: unknown;
  name?: unknown;
  category_id?: unknown;
};
export type TtsPreviewResult = {
  voice: number;
};
export type TtsCreateParams = {
  text: string;
  voice?: unknown;
  rate?: unknown;
  name?: string | null;
  category_id?: number | null;
};
export type TtsCreateResult = {
  added_ms: number;
  category_id: number | null;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: unknown;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: unknown;
  layers: number;
  looped: boolean;
  lufs: number;
  missing: boolean;
  name: string;
  origin: string;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: unknown;
  source_channels: number;
  source_rate: number;
  target: unknown;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};
export type ClassifyStatusResult = {
  done: number;
  model: boolean;
  total: number;
};
export type TranscribeStartParams = {
  retry_failed?: boolean | string;
};
export type TranscribeStartResult = null;
export type TranscribeStatusResult = {
  current: unknown;
  done: number;
  download_bytes: number;
  error: string | null;
  pending: number;
  ready: boolean;
  received: number;
  sounds: number;
  stage: unknown;
  state: string;
  total: unknown;
};
export type TranscribeGetParams = {
  id: number;
};
export type TranscribeGetResult = {
  lang: string | null;
  segments: ((number | string)[])[];
  state: string | null;
  text: string | null;
  words: ((number | string)[])[];
};
export type TranscribeRedoParams = {
  id: number;
};
export type TranscribeRedoResult = null;
export type TranscribeCancelResult = null;
export type TranscribeClearParams = {
  remove_models?: boolean;
};
export type TranscribeClearResult = {
  cleared: number;
  freed_bytes: number;
};
export type TranslatorStatusResult = {
  engine: string;
  error: unknown;
  models: {
    bytes: number;
    fit: string;
    id: string;
    quality: number;
    ram_mb: number;
    ready: boolean;
    recommended: boolean;
    speed: number;
    vram_mb: number;
  }[];
  ready: boolean;
  received: number;
  smart_ready: boolean;
  stage: unknown;
  state: string;
  total: unknown;
};
export type TranslatorInstallParams = {
  tier: string;
  stt: string;
  model?: string;
};
export type TranslatorInstallResult = null;
export type TranslatorRemoveResult = {
  freed_bytes: number;
};
export type TranslatorRemoveModelParams = {
  id: unknown;
};
export type TranslatorRemoveModelResult = {
  freed_bytes: number;
};
export type TranslatorScanResult = {
  hardware: {
    cpu: string;
    gpus: unknown[];
    ram_gb: number;
    threads: number;
    vulkan: boolean;
  };
  plan: {
    download_bytes: number;
    gpu: unknown;
    stt: string;
    tier: string;
  };
};
export type TranslatorTextParams = {
  text: string;
};
export type TranslatorTextResult = {
  at_ms: unknown;
  copied: boolean;
  error: unknown;
  heard: string;
  mode: unknown;
  mt_ms: number;
  phase: string;
  source: string;
  spoken: boolean;
  stay_ms: number;
  stt_ms: unknown;
  target: string;
  text: string;
  typed: boolean;
};
export type TranslatorHoldParams = {
  on: boolean;
  dictate?: boolean;
};
export type TranslatorHoldResult = {
  at_ms: unknown;
  copied: boolean;
  error: string | null;
  heard: string | null;
  mode: unknown;
  mt_ms: number | null;
  phase: string;
  source: string | null;
  spoken: boolean;
  stay_ms: number;
  stt_ms: number | null;
  target: string | null;
  text: string | null;
  typed: boolean;
} | null;
export type TranslatorHistoryResult = ({
  at_ms: number;
  copied: boolean;
  error: unknown;
  heard: string;
  mode: string | null;
  mt_ms: number;
  phase: string;
  source: string;
  spoken: boolean;
  stay_ms: unknown;
  stt_ms: number | null;
  target: string;
  text: string;
  typed: boolean;
})[];
export type TranslatorNextLangResult = null;
export type TranslatorReadClipboardResult = {
  at_ms: number | null;
  copied: boolean;
  error: string | null;
  heard: string | null;
  mode: string;
  mt_ms: number | null;
  phase: string;
  source: string | null;
  spoken: boolean;
  stay_ms: number | null;
  stt_ms: unknown;
  target: string | null;
  text: string | null;
  typed: boolean;
};
export type TranslatorCancelResult = null;
export type TranslatorCancelTurnResult = {
  cancelled: boolean;
};
export type HealthCheckResult = {
  checks: ({
    alt: Record<string, unknown> | null;
    fix: Record<string, unknown> | null;
    group: string;
    id: string;
    level: string;
    variant: string;
    vars: Record<string, unknown>;
  })[];
  problems: number;
  worst: string;
};
export type HealthFixParams = {
  action: string;
};
export type HealthFixResult = {
  checks: ({
    alt: Record<string, unknown> | null;
    fix: Record<string, unknown> | null;
    group: string;
    id: string;
    level: string;
    variant: string;
    vars: Record<string, unknown>;
  })[];
  problems: number;
  worst: string;
};
export type HealthHistoryResult = {
  at_ms: number;
  id: string;
  kind: string;
  level: string;
  variant: string;
}[];
export type SupportReportParams = {
  path?: string | null;
};
export type SupportReportResult = {
  text: string;
};
export type SupportSendParams = {
  note?: string | null;
};
export type SupportSendResult = {
  id: string;
};
export type CloudStatusResult = {
  login_error: unknown;
  login_pending: boolean;
  user: {
    avatar_url: unknown;
    id: string;
    name: string;
    username: string;
  } | null;
};
export type CloudLoginResult = {
  url: string;
};
export type CloudLoginCancelResult = null;
export type CloudLogoutResult = null;
export type CloudCallParams = {
  method: string;
  path: string;
  body?: unknown;
};
export type CloudCallResult = unknown;
export type CloudAddParams = {
  remote_id: string;
  category_id?: number | null;
};
export type CloudAddResult = {
  added_ms: number;
  category_id: number | null;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: unknown;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: unknown;
  layers: number;
  looped: boolean;
  lufs: number;
  missing: boolean;
  name: string;
  origin: string;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: string;
  source_channels: number;
  source_rate: number;
  target: unknown;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};
export type CloudDiscordAddParams = {
  id: string;
  name: string;
  category_id?: unknown;
};
export type CloudDiscordAddResult = {
  added_ms: number;
  category_id: unknown;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: unknown;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: unknown;
  layers: number;
  looped: boolean;
  lufs: number;
  missing: boolean;
  name: string;
  origin: string;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: unknown;
  source_channels: number;
  source_rate: number;
  target: unknown;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};
export type CloudPreviewParams = {
  remote_id: string;
  format: string;
  target?: string;
};
export type CloudPreviewResult = {
  voice: number;
};
export type CloudDiscordPreviewParams = {
  id: unknown;
};
export type CloudDiscordPreviewResult = {
  voice: number;
};
export type CloudUploadParams = {
  id: number;
  public?: boolean;
  name?: unknown;
};
export type CloudUploadResult = {
  format?: string;
  id: string;
  mine: boolean;
  name: string;
  owner: {
    id: string;
    name: string;
    username: string;
  };
  public: boolean;
  sha256: string;
};
export type CloudPackCoverParams = {
  pack_id: string;
  path: string;
};
export type CloudPackCoverResult = {
  can_edit: boolean;
  collab: boolean;
  cover: string;
  description: string;
  duration_ms: number;
  editors: unknown[];
  followers: number;
  following: boolean;
  id: string;
  items: unknown[];
  mine: boolean;
  name: string;
  owner: {
    id: string;
    name: string;
    username: string;
  };
  public: boolean;
  sounds: number;
};
export type PacksListResult = ({
  collab: boolean;
  cover_url: string | null;
  description: string | null;
  id: string;
  local_sounds: number;
  mine: boolean;
  name: string;
  owner_avatar: unknown;
  owner_name: string;
  sounds: number;
  synced_ms: number;
  updated_ms: number;
})[];
export type PacksSyncParams = {
  id: string;
  follow?: boolean;
};
export type PacksSyncResult = {
  added: number;
  failed: number;
  pack: {
    collab: boolean;
    cover_url: string | null;
    description: string | null;
    id: string;
    local_sounds: number;
    mine: boolean;
    name: string;
    owner_avatar: unknown;
    owner_name: string;
    sounds: number;
    synced_ms: number;
    updated_ms: number;
  };
};
export type PacksForgetParams = {
  id: string;
  delete_sounds?: boolean;
};
export type PacksForgetResult = {
  removed_sounds: number;
};
export type LinkInfoParams = {
  url: string;
  cookies_file?: string | null;
};
export type LinkInfoResult = {
  duration_s: number | null;
  site: string;
  thumbnail: unknown;
  title: string;
  uploader: string | null;
  url: string;
};
export type LinkDownloadParams = {
  url: string;
  cookies_file?: unknown;
  category_id?: unknown;
  name?: string | null;
};
export type LinkDownloadResult = {
  added_ms: number;
  category_id: unknown;
  duration_ms: number;
  effects: {
    bass: number;
    chorus: number;
    drive: number;
    fade_in_ms: number;
    fade_out_ms: number;
    gain: number;
    muffle: number;
    radio: number;
    reverb: number;
    reverse: boolean;
    semitones: number;
    speed: number;
    swirl: number;
    treble: number;
    tremolo: number;
  };
  favorite: boolean;
  file_size: number;
  hotkey: unknown;
  id: number;
  kind: unknown;
  kind_sure: boolean;
  kind_user: boolean;
  last_played_ms: unknown;
  layers: number;
  looped: boolean;
  lufs: number;
  missing: boolean;
  name: string;
  origin: string | null;
  pack_id: unknown;
  path: string;
  play_count: number;
  remote_id: unknown;
  source_channels: number;
  source_rate: number;
  target: unknown;
  transcript: unknown;
  transcript_lang: unknown;
  transcript_state: unknown;
  trimmed: boolean;
  true_peak: number;
  volume: number;
};
export type ConvertRunParams = {
  sound_id?: number | null;
  path?: string | null;
  dest: string;
  format: string;
  kbps?: number;
};
export type ConvertRunResult = {
  bytes: number;
  path: string;
};
export type UpdateDownloadResult = null;
export type UpdateInstallResult = null;

// The method names with their parameters and results.
export interface ProtocolMethods {
  "ping": { params: undefined; result: PingResult };
  "core.shutdown": { params: undefined; result: CoreShutdownResult };
  "status": { params: undefined; result: StatusResult };
  "play": { params: PlayParams; result: PlayResult };
  "play_file": { params: PlayFileParams; result: PlayFileResult };
  "pause": { params: PauseParams; result: PauseResult };
  "seek": { params: SeekParams; result: SeekResult };
  "stop": { params: StopParams; result: StopResult };
  "stop_all": { params: undefined; result: StopAllResult };
  "settings.get": { params: undefined; result: SettingsGetResult };
  "settings.set": { params: SettingsSetParams; result: SettingsSetResult };
  "ui.get": { params: UiGetParams; result: UiGetResult };
  "ui.set": { params: UiSetParams; result: UiSetResult };
  "menu.toggle": { params: undefined; result: MenuToggleResult };
  "menu.take_pending": { params: undefined; result: MenuTakePendingResult };
  "hotkeys.hold": { params: HotkeysHoldParams; result: HotkeysHoldResult };
  "library.export": { params: LibraryExportParams; result: LibraryExportResult };
  "library.merge": { params: LibraryMergeParams; result: LibraryMergeResult };
  "library.restore": { params: LibraryRestoreParams; result: LibraryRestoreResult };
  "library.import_spl": { params: LibraryImportSplParams; result: LibraryImportSplResult };
  "library.spl_default": { params: undefined; result: LibrarySplDefaultResult };
  "devices.capture": { params: undefined; result: DevicesCaptureResult };
  "devices.render": { params: undefined; result: DevicesRenderResult };
  "devices.mic_level": { params: DevicesMicLevelParams; result: DevicesMicLevelResult };
  "devices.diagnose": { params: undefined; result: DevicesDiagnoseResult };
  "record.apps": { params: undefined; result: RecordAppsResult };
  "record.start": { params: undefined; result: RecordStartResult };
  "record.state": { params: undefined; result: RecordStateResult };
  "record.save": { params: RecordSaveParams; result: RecordSaveResult };
  "record.cancel": { params: undefined; result: RecordCancelResult };
  "sounds.list": { params: undefined; result: SoundsListResult };
  "sounds.import": { params: SoundsImportParams; result: SoundsImportResult };
  "sounds.update": { params: SoundsUpdateParams; result: SoundsUpdateResult };
  "sounds.update_many": { params: SoundsUpdateManyParams; result: SoundsUpdateManyResult };
  "sounds.remove": { params: SoundsRemoveParams; result: SoundsRemoveResult };
  "sounds.remove_many": { params: SoundsRemoveManyParams; result: SoundsRemoveManyResult };
  "sounds.merge": { params: SoundsMergeParams; result: SoundsMergeResult };
  "sounds.set_kind": { params: SoundsSetKindParams; result: SoundsSetKindResult };
  "sounds.trim": { params: SoundsTrimParams; result: SoundsTrimResult };
  "sounds.relink": { params: SoundsRelinkParams; result: SoundsRelinkResult };
  "sounds.apply_effects": { params: SoundsApplyEffectsParams; result: SoundsApplyEffectsResult };
  "sounds.preview_effects": { params: SoundsPreviewEffectsParams; result: SoundsPreviewEffectsResult };
  "sounds.preview_trim": { params: SoundsPreviewTrimParams; result: SoundsPreviewTrimResult };
  "sounds.edit_undo": { params: SoundsEditUndoParams; result: SoundsEditUndoResult };
  "sounds.edit_redo": { params: SoundsEditRedoParams; result: SoundsEditRedoResult };
  "sounds.edit_end": { params: SoundsEditEndParams; result: SoundsEditEndResult };
  "sounds.peaks": { params: SoundsPeaksParams; result: SoundsPeaksResult };
  "sounds.layers": { params: SoundsLayersParams; result: SoundsLayersResult };
  "sounds.layer_mix": { params: SoundsLayerMixParams; result: SoundsLayerMixResult };
  "sounds.layer_peaks": { params: SoundsLayerPeaksParams; result: SoundsLayerPeaksResult };
  "sounds.layer_export": { params: SoundsLayerExportParams; result: SoundsLayerExportResult };
  "categories.list": { params: undefined; result: CategoriesListResult };
  "categories.create": { params: CategoriesCreateParams; result: CategoriesCreateResult };
  "categories.rename": { params: CategoriesRenameParams; result: CategoriesRenameResult };
  "categories.parent": { params: CategoriesParentParams; result: CategoriesParentResult };
  "categories.color": { params: CategoriesColorParams; result: CategoriesColorResult };
  "categories.remove": { params: CategoriesRemoveParams; result: CategoriesRemoveResult };
  "trash.list": { params: undefined; result: TrashListResult };
  "trash.restore": { params: TrashRestoreParams; result: TrashRestoreResult };
  "trash.purge": { params: TrashPurgeParams; result: TrashPurgeResult };
  "voice.state": { params: undefined; result: VoiceStateResult };
  "voice.meter": { params: VoiceMeterParams; result: VoiceMeterResult };
  "voice.presets": { params: undefined; result: VoicePresetsResult };
  "voice.analyze": { params: VoiceAnalyzeParams; result: VoiceAnalyzeResult };
  "voice.analyze_status": { params: undefined; result: VoiceAnalyzeStatusResult };
  "voice.ai_catalog": { params: undefined; result: VoiceAiCatalogResult };
  "voice.ai_download": { params: undefined; result: VoiceAiDownloadResult };
  "tts.voices": { params: undefined; result: TtsVoicesResult };
  "tts.preview": { params: TtsPreviewParams; result: TtsPreviewResult };
  "tts.create": { params: TtsCreateParams; result: TtsCreateResult };
  "classify.status": { params: undefined; result: ClassifyStatusResult };
  "transcribe.start": { params: TranscribeStartParams; result: TranscribeStartResult };
  "transcribe.status": { params: undefined; result: TranscribeStatusResult };
  "transcribe.get": { params: TranscribeGetParams; result: TranscribeGetResult };
  "transcribe.redo": { params: TranscribeRedoParams; result: TranscribeRedoResult };
  "transcribe.cancel": { params: undefined; result: TranscribeCancelResult };
  "transcribe.clear": { params: TranscribeClearParams; result: TranscribeClearResult };
  "translator.status": { params: undefined; result: TranslatorStatusResult };
  "translator.install": { params: TranslatorInstallParams; result: TranslatorInstallResult };
  "translator.remove": { params: undefined; result: TranslatorRemoveResult };
  "translator.remove_model": { params: TranslatorRemoveModelParams; result: TranslatorRemoveModelResult };
  "translator.scan": { params: undefined; result: TranslatorScanResult };
  "translator.text": { params: TranslatorTextParams; result: TranslatorTextResult };
  "translator.hold": { params: TranslatorHoldParams; result: TranslatorHoldResult };
  "translator.history": { params: undefined; result: TranslatorHistoryResult };
  "translator.next_lang": { params: undefined; result: TranslatorNextLangResult };
  "translator.read_clipboard": { params: undefined; result: TranslatorReadClipboardResult };
  "translator.cancel": { params: undefined; result: TranslatorCancelResult };
  "translator.cancel_turn": { params: undefined; result: TranslatorCancelTurnResult };
  "health.check": { params: undefined; result: HealthCheckResult };
  "health.fix": { params: HealthFixParams; result: HealthFixResult };
  "health.history": { params: undefined; result: HealthHistoryResult };
  "support.report": { params: SupportReportParams; result: SupportReportResult };
  "support.send": { params: SupportSendParams; result: SupportSendResult };
  "cloud.status": { params: undefined; result: CloudStatusResult };
  "cloud.login": { params: undefined; result: CloudLoginResult };
  "cloud.login_cancel": { params: undefined; result: CloudLoginCancelResult };
  "cloud.logout": { params: undefined; result: CloudLogoutResult };
  "cloud.call": { params: CloudCallParams; result: CloudCallResult };
  "cloud.add": { params: CloudAddParams; result: CloudAddResult };
  "cloud.discord_add": { params: CloudDiscordAddParams; result: CloudDiscordAddResult };
  "cloud.preview": { params: CloudPreviewParams; result: CloudPreviewResult };
  "cloud.discord_preview": { params: CloudDiscordPreviewParams; result: CloudDiscordPreviewResult };
  "cloud.upload": { params: CloudUploadParams; result: CloudUploadResult };
  "cloud.pack_cover": { params: CloudPackCoverParams; result: CloudPackCoverResult };
  "packs.list": { params: undefined; result: PacksListResult };
  "packs.sync": { params: PacksSyncParams; result: PacksSyncResult };
  "packs.forget": { params: PacksForgetParams; result: PacksForgetResult };
  "link.info": { params: LinkInfoParams; result: LinkInfoResult };
  "link.download": { params: LinkDownloadParams; result: LinkDownloadResult };
  "convert.run": { params: ConvertRunParams; result: ConvertRunResult };
  "update.download": { params: undefined; result: UpdateDownloadResult };
  "update.install": { params: undefined; result: UpdateInstallResult };
}

export type MethodName = keyof ProtocolMethods;

// A call built as data (a method with its params), told apart by "method".
export type ProtocolRequest = {
  [M in MethodName]: { method: M; params: ProtocolMethods[M]["params"] };
}[MethodName];

// What the client sends its calls through (the Api).
export interface RpcCaller {
  rpc<T = unknown>(method: string, params?: unknown): Promise<T>;
}

// One function per method. A caller that reads the result through its own
// reader may name the type it expects instead of the described one.
export class ProtocolClient {
  private readonly m_caller: RpcCaller;

  constructor(caller: RpcCaller) {
    this.m_caller = caller;
  }

  /** Params: none. Result: {"version": "0.0.108"}. Errors: none. */
  ping<R = PingResult>(): Promise<R> {
    return this.m_caller.rpc<R>("ping");
  }

  /** Params: none. Result: {"accepted": boolean}: whether the core's main loop took the request; the core then shuts down in order. Errors: none. */
  coreShutdown<R = CoreShutdownResult>(): Promise<R> {
    return this.m_caller.rpc<R>("core.shutdown");
  }

  /** Params: none. Result: the core status {"cached_mb", "discord", "headset_mic_in_use", "mic", "mic_device", "mic_format", "mic_level", "mic_output", "online",... */
  status<R = StatusResult>(): Promise<R> {
    return this.m_caller.rpc<R>("status");
  }

  /** Params: {id, target, start_ms}: the sound id; "both", "mic", "speaker" or null (the sound's own target, the default); start in ms (default 0). Result: {"voic... */
  play<R = PlayResult>(params: PlayParams): Promise<R> {
    return this.m_caller.rpc<R>("play", params);
  }

  /** Params: {path, target}: a file that need not be in the library; target as in "play". Result: {"voice": voice id}. Errors: -32602; path check; command error (... */
  playFile<R = PlayFileResult>(params: PlayFileParams): Promise<R> {
    return this.m_caller.rpc<R>("play_file", params);
  }

  /** Params: {voice, paused}. Result: {"paused": boolean}. Errors: -32602; command error (3 "bu ses artık çalmıyor" for a voice that has ended). */
  pause<R = PauseResult>(params: PauseParams): Promise<R> {
    return this.m_caller.rpc<R>("pause", params);
  }

  /** Params: {voice, ms}. Result: {"offset_ms": the position applied}. Errors: -32602; command error. */
  seek<R = SeekResult>(params: SeekParams): Promise<R> {
    return this.m_caller.rpc<R>("seek", params);
  }

  /** Params: {voice}. Result: null. Errors: -32602; command error. */
  stop<R = StopResult>(params: StopParams): Promise<R> {
    return this.m_caller.rpc<R>("stop", params);
  }

  /** Params: none. Result: null. Errors: none. */
  stopAll<R = StopAllResult>(): Promise<R> {
    return this.m_caller.rpc<R>("stop_all");
  }

  /** Params: none. Result: the settings. Errors: 5 when they cannot be encoded. */
  settingsGet<R = SettingsGetResult>(): Promise<R> {
    return this.m_caller.rpc<R>("settings.get");
  }

  /** Params: the whole settings record. Result: the settings as now in force. Errors: -32602; command error (3 with the check that failed, for example "mic_volume... */
  settingsSet<R = SettingsSetResult>(params?: SettingsSetParams): Promise<R> {
    return this.m_caller.rpc<R>("settings.set", params);
  }

  /** Params: {key}: a key beginning "ui.". Result: the stored JSON value, or null when it was never set. Errors: -32602; command error. */
  uiGet<R = UiGetResult>(params: UiGetParams): Promise<R> {
    return this.m_caller.rpc<R>("ui.get", params);
  }

  /** Params: {key, value}: a "ui." key and any JSON value. Result: null. Errors: -32602; command error. */
  uiSet<R = UiSetResult>(params: UiSetParams): Promise<R> {
    return this.m_caller.rpc<R>("ui.set", params);
  }

  /** Params: ignored. Shows or hides the in-game menu: starts the overlay process when it does not run (the request then waits up to 10 s for it, `menu.take_pendi... */
  menuToggle<R = MenuToggleResult>(): Promise<R> {
    return this.m_caller.rpc<R>("menu.toggle");
  }

  /** Params: ignored. Takes the waiting menu request. Result: {"pending": true} when one was less than 10 s old, else {"pending": false}. */
  menuTakePending<R = MenuTakePendingResult>(): Promise<R> {
    return this.m_caller.rpc<R>("menu.take_pending");
  }

  /** Params: {on, session, seq, menu}: "on" boolean, required; "session" text and "seq" integer ≥ 0 together name the holding session; "menu" boolean. Holds the g... */
  hotkeysHold<R = HotkeysHoldResult>(params?: HotkeysHoldParams): Promise<R> {
    return this.m_caller.rpc<R>("hotkeys.hold", params);
  }

  /** Params: {path}: the backup file; ".tulmo" is added unless the name ends with it. Result: {"bytes", "missing", "path", "sounds"}. Errors: -32602; 3 "yedek dos... */
  libraryExport<R = LibraryExportResult>(params: LibraryExportParams): Promise<R> {
    return this.m_caller.rpc<R>("library.export", params);
  }

  /** Params: {path}: a backup file. Adds its sounds to the library. Result: {"added", "failed", "hotkeys_dropped", "skipped"}. Errors: -32602; path check; command... */
  libraryMerge<R = LibraryMergeResult>(params: LibraryMergeParams): Promise<R> {
    return this.m_caller.rpc<R>("library.merge", params);
  }

  /** Params: {path}: a backup file. Replaces the library after writing a safety backup of it. Result: {"safety_backup", "sounds"}. Errors: -32602; path check; com... */
  libraryRestore<R = LibraryRestoreResult>(params: LibraryRestoreParams): Promise<R> {
    return this.m_caller.rpc<R>("library.restore", params);
  }

  /** Params: {path}: a sound list (.spl) file. Result: {"added", "already", "categories", "failed", "missing", "total"}. Errors: -32602; path check; command error. */
  libraryImportSpl<R = LibraryImportSplResult>(params: LibraryImportSplParams): Promise<R> {
    return this.m_caller.rpc<R>("library.import_spl", params);
  }

  /** Params: none. Result: {"path": the default sound list file, or null}. Errors: none. */
  librarySplDefault<R = LibrarySplDefaultResult>(): Promise<R> {
    return this.m_caller.rpc<R>("library.spl_default");
  }

  /** Params: none. Result: {"apo_file_missing": boolean, "apo_registered": boolean, "devices": [{"apo", "apps", "bluetooth", "id", "is_default", "is_default_commu... */
  devicesCapture<R = DevicesCaptureResult>(): Promise<R> {
    return this.m_caller.rpc<R>("devices.capture");
  }

  /** Params: none. Result: [{"id", "is_default", "name"}, …]. Errors: 5. */
  devicesRender<R = DevicesRenderResult>(): Promise<R> {
    return this.m_caller.rpc<R>("devices.render");
  }

  /** Params: {id, level}: a capture device id and its volume from 0 to 1. Result: {"level": the level now, or null}. Errors: -32602; 3 with the failure. */
  devicesMicLevel<R = DevicesMicLevelResult>(params: DevicesMicLevelParams): Promise<R> {
    return this.m_caller.rpc<R>("devices.mic_level", params);
  }

  /** Params: none. Result: {"devices": the capture list with usage, as in `devices.capture`, "mic_state": "no_apo" | "idle" | "live" | "no_cable", "mode": "apo" |... */
  devicesDiagnose<R = DevicesDiagnoseResult>(): Promise<R> {
    return this.m_caller.rpc<R>("devices.diagnose");
  }

  /** Params: none. Result: the names of the programs playing sound now. Errors: 5. */
  recordApps<R = RecordAppsResult>(): Promise<R> {
    return this.m_caller.rpc<R>("record.apps");
  }

  /** Params: none. Result: the recording status. Errors: command error. */
  recordStart<R = RecordStartResult>(): Promise<R> {
    return this.m_caller.rpc<R>("record.start");
  }

  /** Params: none. Result: the recording status. Errors: none. */
  recordState<R = RecordStateResult>(): Promise<R> {
    return this.m_caller.rpc<R>("record.state");
  }

  /** Params: {name, category_id, grab_secs}, all optional: "grab_secs" saves the last seconds heard instead of the recording. Result: the saved Sound. Errors: -32... */
  recordSave<R = RecordSaveResult>(params?: RecordSaveParams): Promise<R> {
    return this.m_caller.rpc<R>("record.save", params);
  }

  /** Params: none. Result: the recording status. Errors: none. */
  recordCancel<R = RecordCancelResult>(): Promise<R> {
    return this.m_caller.rpc<R>("record.cancel");
  }

  /** Params: none. Result: [Sound, …]. Errors: 5. */
  soundsList<R = SoundsListResult>(): Promise<R> {
    return this.m_caller.rpc<R>("sounds.list");
  }

  /** Params: {paths}: files to add. Result: {"added": [Sound, …], "errors": [{"error", "path"}, …]}: paths refused by the path check first, then the files that co... */
  soundsImport<R = SoundsImportResult>(params: SoundsImportParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.import", params);
  }

  /** Params: {id, name, volume, hotkey, category_id, target, looped, favorite, effects}; only "id" is required, members left out stay as they are. For "hotkey", "... */
  soundsUpdate<R = SoundsUpdateResult>(params: SoundsUpdateParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.update", params);
  }

  /** Params: {ids, …}: the members of "sounds.update" except "name"; "hotkey" may only be null (removing the hotkeys). Result: {"updated": count}; ids without a s... */
  soundsUpdateMany<R = SoundsUpdateManyResult>(params: SoundsUpdateManyParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.update_many", params);
  }

  /** Params: {id}. Moves the sound to the trash. Result: null. Errors: -32602; command error. */
  soundsRemove<R = SoundsRemoveResult>(params: SoundsRemoveParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.remove", params);
  }

  /** Params: {ids}. Result: {"missing", "removed", "skipped"} (a sound being edited is skipped). Errors: -32602. */
  soundsRemoveMany<R = SoundsRemoveManyResult>(params: SoundsRemoveManyParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.remove_many", params);
  }

  /** Params: {groups: [{keep, others}, …]}: the sounds of "others" are merged into "keep" (up to 500 groups). Result: {"removed", "removed_ids", "skipped"}. Error... */
  soundsMerge<R = SoundsMergeResult>(params: SoundsMergeParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.merge", params);
  }

  /** Params: {ids, kind}: a kind word, or null to clear it. Result: {"updated": count}. Errors: -32602; 5. */
  soundsSetKind<R = SoundsSetKindResult>(params: SoundsSetKindParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.set_kind", params);
  }

  /** Params: {id, keep, mode, name}: "keep" the time ranges to keep; "mode" "overwrite", "new_file" or "new_sound"; "name" for a new sound. Result: the Sound writ... */
  soundsTrim<R = SoundsTrimResult>(params: SoundsTrimParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.trim", params);
  }

  /** Params: {id, path}: points the sound at another file. Result: the Sound. Errors: -32602; path check; command error. */
  soundsRelink<R = SoundsRelinkResult>(params: SoundsRelinkParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.relink", params);
  }

  /** Params: {id, effects, range, mode, name, layer}: Effects; an optional time range; "mode" as in "sounds.trim" (default "overwrite"); an optional layer index.... */
  soundsApplyEffects<R = SoundsApplyEffectsResult>(params: SoundsApplyEffectsParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.apply_effects", params);
  }

  /** Params: {id, effects, range, layer}. Plays the result on the speaker without saving it. Result: {"voice"}. Errors: -32602; command error. */
  soundsPreviewEffects<R = SoundsPreviewEffectsResult>(params: SoundsPreviewEffectsParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.preview_effects", params);
  }

  /** Params: {id, keep}. Plays the kept ranges on the speaker. Result: {"latency_ms", "voice"}. Errors: -32602; command error. */
  soundsPreviewTrim<R = SoundsPreviewTrimResult>(params: SoundsPreviewTrimParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.preview_trim", params);
  }

  /** Params: {id}. Result: {"redo": count, "sound": Sound, "undo": count}. Errors: -32602; command error. */
  soundsEditUndo<R = SoundsEditUndoResult>(params: SoundsEditUndoParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.edit_undo", params);
  }

  /** Params: {id}. Result: as "sounds.edit_undo". Errors: -32602; command error. */
  soundsEditRedo<R = SoundsEditRedoResult>(params: SoundsEditRedoParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.edit_redo", params);
  }

  /** Params: {id}. Ends the sound's edit session. Result: {"ok": true}. Errors: -32602. */
  soundsEditEnd<R = SoundsEditEndResult>(params: SoundsEditEndParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.edit_end", params);
  }

  /** Params: {id, buckets}: "buckets" default 600. Result: {"duration_ms": number or null, "peaks": [number, …]}. Errors: -32602; command error. */
  soundsPeaks<R = SoundsPeaksResult>(params: SoundsPeaksParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.peaks", params);
  }

  /** Params: {id}. Result: [{"gain_db", "idx", "kind", "muted", "path"}, …]. Errors: -32602; command error. */
  soundsLayers<R = SoundsLayersResult>(params: SoundsLayersParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.layers", params);
  }

  /** Params: {id, idx, gain_db, muted}. Result: the Sound. Errors: -32602; command error. */
  soundsLayerMix<R = SoundsLayerMixResult>(params: SoundsLayerMixParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.layer_mix", params);
  }

  /** Params: {id, idx, buckets}. Result: {"peaks": [number, …]}. Errors: -32602; command error. */
  soundsLayerPeaks<R = SoundsLayerPeaksResult>(params: SoundsLayerPeaksParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.layer_peaks", params);
  }

  /** Params: {id, idx}: saves one layer as a sound of its own. Result: the new Sound. Errors: -32602; command error. */
  soundsLayerExport<R = SoundsLayerExportResult>(params: SoundsLayerExportParams): Promise<R> {
    return this.m_caller.rpc<R>("sounds.layer_export", params);
  }

  /** Params: none. Result: [Category, …]. Errors: 5. */
  categoriesList<R = CategoriesListResult>(): Promise<R> {
    return this.m_caller.rpc<R>("categories.list");
  }

  /** Params: {name, parent_id}. Result: the Category. Errors: -32602; 3. */
  categoriesCreate<R = CategoriesCreateResult>(params: CategoriesCreateParams): Promise<R> {
    return this.m_caller.rpc<R>("categories.create", params);
  }

  /** Params: {id, name}. Result: the Category. Errors: -32602; command error. */
  categoriesRename<R = CategoriesRenameResult>(params: CategoriesRenameParams): Promise<R> {
    return this.m_caller.rpc<R>("categories.rename", params);
  }

  /** Params: {id, parent_id}: null makes it a top category. Result: the Category. Errors: -32602; 3. */
  categoriesParent<R = CategoriesParentResult>(params: CategoriesParentParams): Promise<R> {
    return this.m_caller.rpc<R>("categories.parent", params);
  }

  /** Params: {id, color}: a colour text, or null to clear it. Result: the Category. Errors: -32602; 3. */
  categoriesColor<R = CategoriesColorResult>(params: CategoriesColorParams): Promise<R> {
    return this.m_caller.rpc<R>("categories.color", params);
  }

  /** Params: {id}. Its sounds and sub-categories lose the category. Result: null. Errors: -32602; command error. */
  categoriesRemove<R = CategoriesRemoveResult>(params: CategoriesRemoveParams): Promise<R> {
    return this.m_caller.rpc<R>("categories.remove", params);
  }

  /** Params: none. Result: [{"deleted_ms", "duration_ms", "id", "name", "restorable"}, …], newest first. Errors: 3. */
  trashList<R = TrashListResult>(): Promise<R> {
    return this.m_caller.rpc<R>("trash.list");
  }

  /** Params: {id}: the trash entry. Result: the Sound given back. Errors: -32602; command error. */
  trashRestore<R = TrashRestoreResult>(params: TrashRestoreParams): Promise<R> {
    return this.m_caller.rpc<R>("trash.restore", params);
  }

  /** Params: {id}: one entry, or none for all. Result: {"purged": count}. Errors: -32602; command error. */
  trashPurge<R = TrashPurgeResult>(params?: TrashPurgeParams): Promise<R> {
    return this.m_caller.rpc<R>("trash.purge", params);
  }

  /** Params: none. Result: {"status": the voice changer's state word ("off", "active", "needs_update", "waiting", "no_apo", "preview"), "meter": the voice meter,... */
  voiceState<R = VoiceStateResult>(): Promise<R> {
    return this.m_caller.rpc<R>("voice.state");
  }

  /** Params: {on (bool)}: on keeps "voice_meter" events coming for 5 s (renew it), off stops them at the next check. Result: {"ok": true}. Errors: -32602 "on (boo... */
  voiceMeter<R = VoiceMeterResult>(params?: VoiceMeterParams): Promise<R> {
    return this.m_caller.rpc<R>("voice.meter", params);
  }

  /** Params: none. Result: {"presets": the 22 built-in presets [{id, group, tint, glyph, params}], "defaults": the neutral voice parameters, "clean_recommended",... */
  voicePresets<R = VoicePresetsResult>(): Promise<R> {
    return this.m_caller.rpc<R>("voice.presets");
  }

  /** Params: {start (bool)}: true starts an 8 s measurement of the raw microphone (dropping any earlier result), false stops it. Result: {"ok": true}. Errors: -32... */
  voiceAnalyze<R = VoiceAnalyzeResult>(params?: VoiceAnalyzeParams): Promise<R> {
    return this.m_caller.rpc<R>("voice.analyze", params);
  }

  /** Params: none. Result: {"state": "idle"}, {"state": "listening", "progress", "level_db"}, {"state": "done", "analysis", "suggestion"} or {"state": "failed", "... */
  voiceAnalyzeStatus<R = VoiceAnalyzeStatusResult>(): Promise<R> {
    return this.m_caller.rpc<R>("voice.analyze_status");
  }

  /** Params: none read. Result: {"available": a verified published model manifest is known, "bytes": its size (0 without one), "download": {"error", "received", "... */
  voiceAiCatalog<R = VoiceAiCatalogResult>(): Promise<R> {
    return this.m_caller.rpc<R>("voice.ai_catalog");
  }

  /** Params: none read. Starts the AI voice model's download (nothing when one runs); progress shows in `voice.ai_catalog`. Result: null. Errors: 3 with the failu... */
  voiceAiDownload<R = VoiceAiDownloadResult>(): Promise<R> {
    return this.m_caller.rpc<R>("voice.ai_download");
  }

  /** Params: none. Result: the installed speech voices, [{"id", "lang", "name"}, …], in the synthesiser's order (espeak-ng's here: "id" like "trk/tr", "lang" its... */
  ttsVoices<R = TtsVoicesResult>(): Promise<R> {
    return this.m_caller.rpc<R>("tts.voices");
  }

  /** Params: {"text", "voice"?, "rate"? (default 1.0, clamped to 0.5 … 2.0), "category_id"?, "name"?}. Speaks the trimmed text (at most 1000 characters) into a te... */
  ttsPreview<R = TtsPreviewResult>(params: TtsPreviewParams): Promise<R> {
    return this.m_caller.rpc<R>("tts.preview", params);
  }

  /** Params: as `tts.preview`. Speaks the text, imports the file as a new sound with the origin "tts" and deletes the file. The sound is named `name` when it hold... */
  ttsCreate<R = TtsCreateResult>(params: TtsCreateParams): Promise<R> {
    return this.m_caller.rpc<R>("tts.create", params);
  }

  /** Params: none read. Result: {"done", "model", "total"}: the sounds that have a kind (classified, or chosen by the user), all sounds, and whether both sound-ki... */
  classifyStatus<R = ClassifyStatusResult>(): Promise<R> {
    return this.m_caller.rpc<R>("classify.status");
  }

  /** Params: {"retry_failed": bool}; unreadable params count as false. Asks the transcription queue for a run over every sound without a transcript (with "retry_f... */
  transcribeStart<R = TranscribeStartResult>(params?: TranscribeStartParams): Promise<R> {
    return this.m_caller.rpc<R>("transcribe.start", params);
  }

  /** Params: none read. Result: {"current", "done", "download_bytes", "error", "pending", "ready", "received", "sounds", "stage", "state", "total"}: the queue's r... */
  transcribeStatus<R = TranscribeStatusResult>(): Promise<R> {
    return this.m_caller.rpc<R>("transcribe.status");
  }

  /** Params: {"id"}. Result: {"lang", "segments": [[start_ms, text], …], "state", "text", "words": [[start_ms, end_ms, word], …]}; "lang", "state" and "text" null... */
  transcribeGet<R = TranscribeGetResult>(params: TranscribeGetParams): Promise<R> {
    return this.m_caller.rpc<R>("transcribe.get", params);
  }

  /** Params: {"id"}. Transcribes that sound now on a thread of its own (the graphics-card engine first when it is installed), installing what is missing; the soun... */
  transcribeRedo<R = TranscribeRedoResult>(params: TranscribeRedoParams): Promise<R> {
    return this.m_caller.rpc<R>("transcribe.redo", params);
  }

  /** Params: none read. The running batch stops before its next sound (the one being transcribed is still stored) and no run stays requested. Result: null. */
  transcribeCancel<R = TranscribeCancelResult>(): Promise<R> {
    return this.m_caller.rpc<R>("transcribe.cancel");
  }

  /** Params: {"remove_models": bool}; unreadable params count as false. Cancels the queue, empties every sound's transcript and, with "remove_models", deletes the... */
  transcribeClear<R = TranscribeClearResult>(params?: TranscribeClearParams): Promise<R> {
    return this.m_caller.rpc<R>("transcribe.clear", params);
  }

  /** Params: none read. Result: the translator status, {"engine": "off" | "starting" | "warm", "error", "models": [{"bytes", "fit": "gpu" | "split" | "cpu" | "no"... */
  translatorStatus<R = TranslatorStatusResult>(): Promise<R> {
    return this.m_caller.rpc<R>("translator.status");
  }

  /** Params: {"tier": "gpu" | "cpu" | "lite", "stt": "fast" | "balanced" | "best", "model": id or null}. A known model becomes the current choice first. Starts th... */
  translatorInstall<R = TranslatorInstallResult>(params: TranslatorInstallParams): Promise<R> {
    return this.m_caller.rpc<R>("translator.install", params);
  }

  /** Params: none read. Stops the engine, deletes the translation models and the engine's files (speech to text stays), then switches the translator off with no t... */
  translatorRemove<R = TranslatorRemoveResult>(): Promise<R> {
    return this.m_caller.rpc<R>("translator.remove");
  }

  /** Params: {"id"}. Deletes "translate12" or "smart" (stopping the engine when it runs that model), publishes "translator_setup", and moves the settings back to... */
  translatorRemoveModel<R = TranslatorRemoveModelResult>(params: TranslatorRemoveModelParams): Promise<R> {
    return this.m_caller.rpc<R>("translator.remove_model", params);
  }

  /** Params: none read. Probes the machine afresh (not the cached probe) without the Controller lock. Result: {"hardware": {"cpu", "gpus": [{"name", "vram_mb"}, …... */
  translatorScan<R = TranslatorScanResult>(): Promise<R> {
    return this.m_caller.rpc<R>("translator.scan");
  }

  /** Params: {"text"}. Translates a typed text and delivers it as the settings' `output` says (never typed: "type" copies; voice plays on the speaker only). Resul... */
  translatorText<R = TranslatorTextResult>(params: TranslatorTextParams): Promise<R> {
    return this.m_caller.rpc<R>("translator.text", params);
  }

  /** Params: {"on": bool, "dictate": bool (default false)}. The push-to-talk button of the user interface. With `on` true it starts a hold (a dictation hold with... */
  translatorHold<R = TranslatorHoldResult>(params: TranslatorHoldParams): Promise<R> {
    return this.m_caller.rpc<R>("translator.hold", params);
  }

  /** Params: none read. Result: the last 20 finished turns, newest first. */
  translatorHistory<R = TranslatorHistoryResult>(): Promise<R> {
    return this.m_caller.rpc<R>("translator.history");
  }

  /** Params: none read. Makes the next of the `favorites` that the language table knows the target (the first when the target is not among them), stores the setti... */
  translatorNextLang<R = TranslatorNextLangResult>(): Promise<R> {
    return this.m_caller.rpc<R>("translator.next_lang");
  }

  /** Params: none read. Translates the clipboard's text from the target language into the user's own (`source`, or `dictate_lang` in the "lite" tier) and shows it... */
  translatorReadClipboard<R = TranslatorReadClipboardResult>(): Promise<R> {
    return this.m_caller.rpc<R>("translator.read_clipboard");
  }

  /** Params: none read. Asks a running set-up to stop ("vazgeçildi"); a model's part file stays for the next set-up. Result: null. */
  translatorCancel<R = TranslatorCancelResult>(): Promise<R> {
    return this.m_caller.rpc<R>("translator.cancel");
  }

  /** Params: none read. Cancels a listening hold, or the turn whose card is showing. Result: {"cancelled": bool}. */
  translatorCancelTurn<R = TranslatorCancelTurnResult>(): Promise<R> {
    return this.m_caller.rpc<R>("translator.cancel_turn");
  }

  /** Params: none. Result: the doctor's report, {"checks": [{"alt", "fix", "group", "id", "level", "variant", "vars"}, …], "problems": the number of checks at "wa... */
  healthCheck<R = HealthCheckResult>(): Promise<R> {
    return this.m_caller.rpc<R>("health.check");
  }

  /** Params: {action} (object or [action]): one of the "core" fix actions. Result: a fresh report as for `health.check`. Errors: -32602 "geçersiz parametre: missi... */
  healthFix<R = HealthFixResult>(params: HealthFixParams): Promise<R> {
    return this.m_caller.rpc<R>("health.fix", params);
  }

  /** Params: none. Result: the doctor's history since start-up, newest first, at most 50 entries [{"at_ms", "id", "kind": "appeared" | "resolved" | "auto_fixed",... */
  healthHistory<R = HealthHistoryResult>(): Promise<R> {
    return this.m_caller.rpc<R>("health.history");
  }

  /** Params: {"path": optional text} (an object; null is -32602). Result: {"text": the problem report}: version and system, the microphone route and its component... */
  supportReport<R = SupportReportResult>(params?: SupportReportParams): Promise<R> {
    return this.m_caller.rpc<R>("support.report", params);
  }

  /** Params: {"note": optional text}. Builds a fresh check pass into a diagnostic report (kind "manual", the note's first 500 characters) and posts it to the make... */
  supportSend<R = SupportSendResult>(params?: SupportSendParams): Promise<R> {
    return this.m_caller.rpc<R>("support.send", params);
  }

  /** Every method whose name begins "cloud." or "packs." belongs to the cloud family. While the core holds no cloud session each of them, unknown names included,... */
  cloudStatus<R = CloudStatusResult>(): Promise<R> {
    return this.m_caller.rpc<R>("cloud.status");
  }

  /** Params: none read. Opens a Discord sign-in at the web service and answers {"url": Discord's authorization address, always under "https://discord.com/"} for t... */
  cloudLogin<R = CloudLoginResult>(): Promise<R> {
    return this.m_caller.rpc<R>("cloud.login");
  }

  /** Params: none read. Result null. Ends a running sign-in without an error text and publishes one "cloud" event, also when none was running. */
  cloudLoginCancel<R = CloudLoginCancelResult>(): Promise<R> {
    return this.m_caller.rpc<R>("cloud.login_cancel");
  }

  /** Params: none read. Result null; cannot fail. Forgets the sign-in at once (`cloud.json` is removed), ends a running sign-in, logs "bulut: çıkış yapıldı" and p... */
  cloudLogout<R = CloudLogoutResult>(): Promise<R> {
    return this.m_caller.rpc<R>("cloud.logout");
  }

  /** Params: {method, path, body?}. Sends `method` ("GET", "POST", "PATCH", "DELETE"; else 7 "desteklenmeyen yöntem") to `path` on the web service with the user's... */
  cloudCall<R = CloudCallResult>(params: CloudCallParams): Promise<R> {
    return this.m_caller.rpc<R>("cloud.call", params);
  }

  /** Params: {remote_id, category_id?}. Adds a shared cloud sound to the library (downloaded once into the cloud cache) with origin "cloud" and its remote id; con... */
  cloudAdd<R = CloudAddResult>(params: CloudAddParams): Promise<R> {
    return this.m_caller.rpc<R>("cloud.add", params);
  }

  /** Params: {id, name, category_id?}. The same for a Discord soundboard sound (origin "discord", no remote id); the name is trimmed and cut to 80 characters, "Di... */
  cloudDiscordAdd<R = CloudDiscordAddResult>(params: CloudDiscordAddParams): Promise<R> {
    return this.m_caller.rpc<R>("cloud.discord_add", params);
  }

  /** Params: {remote_id, format, target?}. Plays a cloud sound once without adding it, on the speaker unless `target` says otherwise; a cached sound plays signed... */
  cloudPreview<R = CloudPreviewResult>(params: CloudPreviewParams): Promise<R> {
    return this.m_caller.rpc<R>("cloud.preview", params);
  }

  /** Params: {id}. Plays a Discord soundboard sound once, on the speaker. Result: {"voice"}. */
  cloudDiscordPreview<R = CloudDiscordPreviewResult>(params: CloudDiscordPreviewParams): Promise<R> {
    return this.m_caller.rpc<R>("cloud.discord_preview", params);
  }

  /** Params: {id, public?, name?} (array: [id, public, name]). Shares a library sound: files over 1 MiB (WAV, FLAC) or 5 MiB (others) are re-encoded to Ogg Vorbis... */
  cloudUpload<R = CloudUploadResult>(params: CloudUploadParams): Promise<R> {
    return this.m_caller.rpc<R>("cloud.upload", params);
  }

  /** Params: {pack_id, path}. Sends a picture of at most 512 KiB as a pack's cover. Result: the service's reply. Errors: -32602 "geçersiz paket kimliği", 3 (the l... */
  cloudPackCover<R = CloudPackCoverResult>(params: CloudPackCoverParams): Promise<R> {
    return this.m_caller.rpc<R>("cloud.pack_cover", params);
  }

  /** Params: none read. Result: the local packs, [{"collab", "cover_url", "description", "id", "local_sounds", "mine", "name", "owner_avatar", "owner_name", "soun... */
  packsList<R = PacksListResult>(): Promise<R> {
    return this.m_caller.rpc<R>("packs.list");
  }

  /** Params: {id, follow?} (`follow` defaults to true). Follows the pack on the service when asked, stores its row and adds its new sounds (sounds the user remove... */
  packsSync<R = PacksSyncResult>(params: PacksSyncParams): Promise<R> {
    return this.m_caller.rpc<R>("packs.sync", params);
  }

  /** Params: {id, delete_sounds?}. Unfollows the pack and drops its local row; its sounds stay without a pack, or go to the trash when `delete_sounds` is true. Re... */
  packsForget<R = PacksForgetResult>(params: PacksForgetParams): Promise<R> {
    return this.m_caller.rpc<R>("packs.forget", params);
  }

  /** Params: {"url", "cookies_file"?}. A cookies file must be "tulmo-yt-<16 hex>.txt" directly in the per-user temporary folder (-32602 "geçersiz çerez dosyası" o... */
  linkInfo<R = LinkInfoResult>(params: LinkInfoParams): Promise<R> {
    return this.m_caller.rpc<R>("link.info", params);
  }

  /** Params: {"url", "name"?, "category_id"?, "cookies_file"?} (the cookies file as for `link.info`). Fetches the link's audio with yt-dlp into a fresh `downloads... */
  linkDownload<R = LinkDownloadResult>(params: LinkDownloadParams): Promise<R> {
    return this.m_caller.rpc<R>("link.download", params);
  }

  /** Params: {"sound_id"?, "path"?, "dest", "format", "kbps"?} (array: [sound_id, path, dest, format] or with kbps fifth). Writes a library sound's file (`sound_i... */
  convertRun<R = ConvertRunResult>(params: ConvertRunParams): Promise<R> {
    return this.m_caller.rpc<R>("convert.run", params);
  }

  /** No params. Starts the download of the installer the signed server notice announced, into `tulmo-update` of the per-user temporary folder, and returns null at... */
  updateDownload<R = UpdateDownloadResult>(): Promise<R> {
    return this.m_caller.rpc<R>("update.download");
  }

  /** No params. Starts the verified installer (`Tulmo_<v>_x64-setup.run /S /UPDATE /R`, detached, under the user's account), tells the UI to quit, answers null, a... */
  updateInstall<R = UpdateInstallResult>(): Promise<R> {
    return this.m_caller.rpc<R>("update.install");
  }

  // A call built elsewhere as data; its result is read by the caller.
  request(req: ProtocolRequest): Promise<unknown> {
    return this.m_caller.rpc(req.method, req.params);
  }
}

// Every event the core sends, told apart by "type".
export type ProtocolEvent =
  | {
    type: "voice_started";
    voice: number;
    sound_id: number | null;
    target: string;
    offset_ms: number;
    length_ms: number;
    duration_ms: number;
    looped: boolean;
  }
  | {
    type: "voice_seeked";
    voice: number;
    offset_ms: number;
    length_ms: number;
    duration_ms: number;
  }
  | {
    type: "voice_paused";
    voice: number;
    paused: boolean;
    offset_ms: number;
    length_ms: number;
  }
  | {
    type: "voice_stopped";
    voice: number;
  }
  | {
    type: "all_stopped";
  }
  | {
    type: "library_changed";
  }
  | {
    type: "settings_changed";
    settings: Settings;
  }
  | {
    type: "hotkey_info";
    what: string;
    detail: string | null;
  }
  | {
    type: "status";
    status: Status;
  }
  | {
    type: "cloud";
    cloud: {
      login_error: unknown;
      login_pending: boolean;
      user: unknown;
    };
  }
  | {
    type: "online";
    online: {
      current: string;
      latest: Record<string, unknown> | null;
      update: Record<string, unknown>;
      update_available: boolean;
    };
  }
  | {
    type: "link_progress";
    stage: string;
    received: number;
    total: number | null;
  }
  | {
    type: "record";
    record: {
      buffer_secs: number;
      buffered_ms: number;
      device: string | null;
      device_id: unknown;
      elapsed_ms: number;
      error: unknown;
      full: boolean;
      level: number;
      limit_ms: number;
      recording: boolean;
      source: string;
    };
  }
  | {
    type: "transcribe";
    transcribe: {
      current: string | null;
      done: number;
      error: string | null;
      pending: number;
      ready: boolean;
      received: number;
      sounds: number;
      stage: string | null;
      state: string;
      total: number | null;
    };
  }
  | {
    type: "spam_blocked";
    sound_id: number | null;
    retry_after_ms: number;
  }
  | {
    type: "grabbed";
    sound_id: number | null;
    name: string | null;
    error: string | null;
  }
  | {
    type: "remote_played";
    sound_id: number | null;
    name: string | null;
    what: string;
  }
  | {
    type: "translator_setup";
    setup: {
      engine: string;
      error: string | null;
      models: unknown[];
      ready: boolean;
      received: number;
      smart_ready: boolean;
      stage: string | null;
      state: string;
      total: number | null;
    };
  }
  | {
    type: "translator";
    turn: {
      at_ms: number | null;
      copied: boolean;
      error: string | null;
      heard: string | null;
      mode: string | null;
      mt_ms: number | null;
      phase: string;
      source: string | null;
      spoken: boolean;
      stay_ms: number | null;
      stt_ms: number | null;
      target: string | null;
      text: string | null;
      typed: boolean;
    };
  }
  | {
    type: "health";
    report: {
      checks: unknown[];
      problems: number;
      worst: string;
    };
  }
  | {
    type: "translator_level";
    level: number | null;
  }
  | {
    type: "menu_toggle";
  }
  | {
    type: "voice_meter";
    meter: {
      ai_active: boolean;
      ai_misses: number;
      ai_overloads: number;
      comp_db: number;
      gate_open: boolean;
      in_db: number;
      latency_ms: number;
      out_db: number;
      own_hz: number;
      pitch_hz: number;
      route_gaps: number;
      speech: number;
    };
    status: string;
  }
  | {
    type: "resync";
  };

export type ProtocolEventType = ProtocolEvent["type"];

// The web-service paths sent through "cloud.call", by name: each builds the
// request's method and path from its arguments (each one URL-encoded).
export const cloudPaths = {
  community: () => ({ method: "GET", path: "/v1/cloud/community" }) as const,
  communityJoin: () => ({ method: "POST", path: "/v1/cloud/community" }) as const,
  discordPlaysClear: () => ({ method: "DELETE", path: "/v1/cloud/discord/plays" }) as const,
  discordSoundboards: () => ({ method: "GET", path: "/v1/cloud/discord/soundboards" }) as const,
  discordChannels: (a: { guild: string | number }) => ({ method: "GET", path: `/v1/cloud/discord/channels?guild=${encodeURIComponent(a.guild)}` }) as const,
  discordPost: () => ({ method: "POST", path: "/v1/cloud/discord/post" }) as const,
  inbox: () => ({ method: "GET", path: "/v1/cloud/inbox" }) as const,
  inboxDelete: (a: { id: string | number }) => ({ method: "DELETE", path: `/v1/cloud/inbox/${encodeURIComponent(a.id)}` }) as const,
  pulse: () => ({ method: "GET", path: "/v1/cloud/pulse" }) as const,
  market: (a: { q: string | number; sort: string | number; offset?: string | number }) => ({ method: "GET", path: `/v1/cloud/market?q=${encodeURIComponent(a.q)}&sort=${encodeURIComponent(a.sort)}${a.offset === undefined ? "" : `&offset=${encodeURIComponent(a.offset)}`}` }) as const,
  mine: () => ({ method: "GET", path: "/v1/cloud/mine" }) as const,
  sound: (a: { id: string | number }) => ({ method: "GET", path: `/v1/cloud/sounds/${encodeURIComponent(a.id)}` }) as const,
  soundUpdate: (a: { id: string | number }) => ({ method: "PATCH", path: `/v1/cloud/sounds/${encodeURIComponent(a.id)}` }) as const,
  soundDelete: (a: { id: string | number }) => ({ method: "DELETE", path: `/v1/cloud/sounds/${encodeURIComponent(a.id)}` }) as const,
  soundReport: (a: { id: string | number }) => ({ method: "POST", path: `/v1/cloud/sounds/${encodeURIComponent(a.id)}/report` }) as const,
  packs: (a: { q: string | number; sort: string | number; offset?: string | number }) => ({ method: "GET", path: `/v1/cloud/packs?q=${encodeURIComponent(a.q)}&sort=${encodeURIComponent(a.sort)}${a.offset === undefined ? "" : `&offset=${encodeURIComponent(a.offset)}`}` }) as const,
  packsMine: () => ({ method: "GET", path: "/v1/cloud/packs/mine" }) as const,
  packCreate: () => ({ method: "POST", path: "/v1/cloud/packs" }) as const,
  pack: (a: { id: string | number }) => ({ method: "GET", path: `/v1/cloud/packs/${encodeURIComponent(a.id)}` }) as const,
  packUpdate: (a: { id: string | number }) => ({ method: "PATCH", path: `/v1/cloud/packs/${encodeURIComponent(a.id)}` }) as const,
  packDelete: (a: { id: string | number }) => ({ method: "DELETE", path: `/v1/cloud/packs/${encodeURIComponent(a.id)}` }) as const,
  packFollow: (a: { id: string | number }) => ({ method: "POST", path: `/v1/cloud/packs/${encodeURIComponent(a.id)}/follow` }) as const,
  packItems: (a: { id: string | number }) => ({ method: "POST", path: `/v1/cloud/packs/${encodeURIComponent(a.id)}/items` }) as const,
  packEditors: (a: { id: string | number }) => ({ method: "POST", path: `/v1/cloud/packs/${encodeURIComponent(a.id)}/editors` }) as const,
  users: (a: { q: string | number }) => ({ method: "GET", path: `/v1/cloud/users?q=${encodeURIComponent(a.q)}` }) as const,
  shares: () => ({ method: "POST", path: "/v1/cloud/shares" }) as const,
  terms: () => ({ method: "POST", path: "/v1/cloud/terms" }) as const,
} as const;

export type CloudPathName = keyof typeof cloudPaths;
