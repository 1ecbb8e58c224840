// The header's account chip: sign in, the pending sign-in, or the user with
// a menu holding sign-out.

import { useState } from "react";

import type { Translate } from "../texts";
import type { CloudAccount } from "./account";
import { tileLetter } from "./model";

export function AccountChip(props: { account: CloudAccount; t: Translate }) {
  const { account, t } = props;
  const [open, setOpen] = useState(false);
  const [imgFailed, setImgFailed] = useState(false);
  const st = account.status;
  if (st === null) return null;
  if (st.login_pending && !st.user) {
    return (
      <span className="acct-chip pending" data-tour="account">
        <span className="lamp" aria-hidden="true" />
        <span>{t("acct.signingIn")}</span>
        <button type="button" onClick={account.cancel}>
          {t("acct.cancel")}
        </button>
      </span>
    );
  }
  if (!st.user) {
    return (
      <button type="button" className="acct-chip" data-tour="account" onClick={account.signIn}>
        {t("acct.signIn")}
      </button>
    );
  }
  const u = st.user;
  return (
    <span className="acct-chip user" data-tour="account">
      <button type="button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {u.avatar_url && !imgFailed ? (
          <img className="avatar" src={u.avatar_url} alt="" onError={() => setImgFailed(true)} />
        ) : (
          <span className="avatar letter" aria-hidden="true">
            {tileLetter(u.name)}
          </span>
        )}
        <span className="acct-name">{u.name}</span>
      </button>
      {open ? (
        <span className="acct-menu" role="menu">
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              account.signOut();
            }}
          >
            {t("acct.signOut")}
          </button>
        </span>
      ) : null}
    </span>
  );
}
