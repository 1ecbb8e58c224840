import type { Translate } from "../texts";
import type { CloudAccount } from "./account";

// The sign-in button, or while a sign-in waits its lamp and cancel.
export function SignInButton(props: { account: CloudAccount; pending: boolean; t: Translate }) {
  const { account, pending, t } = props;
  return pending ? (
    <div className="signin-pending">
      <span className="lamp" aria-hidden="true" />
      <span>{t("acct.signingIn")}</span>
      <button type="button" onClick={account.cancel}>
        {t("acct.cancel")}
      </button>
    </div>
  ) : (
    <button type="button" className="primary discord" onClick={account.signIn}>
      {t("acct.signIn")}
    </button>
  );
}
