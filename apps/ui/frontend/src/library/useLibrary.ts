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
  // One load at a time: changes that come while one runs are answered by a
  // single further load, started when it ends. A burst of changes (a batch
  // upload gives one per sound) would otherwise stack a full read each.
  const running = useRef<Promise<void> | null>(null);
  const queued = useRef<Promise<void> | null>(null);

  const loadOnce = useCallback(async () => {
    try {
      const [sounds, cats] = await Promise.all([api.core.soundsList(), api.core.categoriesList()]);
      setLib(buildLibrary(readSounds(sounds), readCategories(cats)));
      setLoaded(true);
    } catch (e) {
      warn(errorText(e));
    }
  }, [api, warn]);

  // Resolves once a load that started after this call has landed.
  const reload = useCallback((): Promise<void> => {
    const start = (): Promise<void> => {
      const p: Promise<void> = loadOnce().finally(() => {
        if (running.current === p) running.current = null;
      });
      running.current = p;
      return p;
    };
    if (queued.current) return queued.current;
    if (!running.current) return start();
    const after = running.current.then(() => {
      queued.current = null;
      return start();
    });
    queued.current = after;
    return after;
  }, [loadOnce]);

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
