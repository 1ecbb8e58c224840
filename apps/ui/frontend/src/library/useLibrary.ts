import { useCallback, useEffect, useRef, useState } from "react";

import { type Api, errorText } from "../api";
import { buildLibrary, kEmptyLibrary, type Library, readCategories, readSounds } from "./model";
import { VoiceModel } from "./voices";

// Loads the library at start and on every "library_changed" or "resync",
// and follows the playing voices.
export function useLibrary(api: Api, warn: (text: string) => void) {
  const [lib, setLib] = useState<Library>(kEmptyLibrary);
  const [loaded, setLoaded] = useState(false);
  const [, setVoiceTick] = useState(0);
  const voices = useRef<VoiceModel | null>(null);
  if (!voices.current) voices.current = new VoiceModel(() => setVoiceTick((n) => n + 1));
  // Only the newest load may land, when loads overlap.
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const gen = ++generation.current;
    try {
      const [sounds, cats] = await Promise.all([api.rpc("sounds.list"), api.rpc("categories.list")]);
      if (gen !== generation.current) return;
      setLib(buildLibrary(readSounds(sounds), readCategories(cats)));
      setLoaded(true);
    } catch (e) {
      if (gen === generation.current) warn(errorText(e));
    }
  }, [api, warn]);

  useEffect(() => {
    void reload();
    const sub = api.onCoreEvent((ev) => {
      if (ev.type === "library_changed" || ev.type === "resync") void reload();
      voices.current!.apply(ev);
    });
    return () => {
      sub.end();
      voices.current!.dispose();
    };
  }, [api, reload]);

  return { lib, loaded, voices: voices.current, reload };
}
