// The "Undo" of the notice that says a sound went to the trash: the trash
// entry keeps the sound's id, so restoring it by that id gives the sound
// back with its category, hotkey and stats.

import { type Api, errorText } from "../api";
import type { NoticeAction, NoticeInput } from "../frame/notices";
import type { Translate } from "../texts";

export function undoTrashAction(
  api: Api,
  t: Translate,
  notify: (n: NoticeInput) => void,
  sound: { id: number; name: string },
): NoticeAction {
  return {
    label: t("lib.undo"),
    run: () =>
      void api.core.trashRestore({ id: sound.id }).then(
        () => notify({ text: t("msg.restored", { name: sound.name }), tone: "info" }),
        (e: unknown) => notify({ text: errorText(e), tone: "warn" }),
      ),
  };
}
