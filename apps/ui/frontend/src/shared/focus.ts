import { useEffect } from "react";

// Runs `load` now and again whenever the window gets the focus back: the
// user may have changed devices or settings in another program meanwhile.
export function useLoadOnFocus(load: () => Promise<void> | void): void {
  useEffect(() => {
    void load();
    const onFocus = () => void load();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [load]);
}
