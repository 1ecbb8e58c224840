import { keyCaps } from "../shared/format";
import type { Translate } from "../texts";

export function KeyCaps(props: { hotkey: string; t: Translate }) {
  return (
    <span className="keycaps" aria-label={props.hotkey}>
      {keyCaps(props.hotkey, props.t).map((cap, i) => (
        <kbd key={i} className="keycap">
          {cap}
        </kbd>
      ))}
    </span>
  );
}
