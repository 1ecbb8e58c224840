// A user's avatar, or the first letter of the name when there is no picture
// or it fails to load.

import { useState } from "react";

import type { CloudUser } from "./model";
import { tileLetter } from "./model";

export function Avatar(props: { user: CloudUser | null | undefined }) {
  const [failed, setFailed] = useState(false);
  const url = props.user?.avatar_url;
  if (url && !failed) return <img className="avatar" src={url} alt="" onError={() => setFailed(true)} />;
  return (
    <span className="avatar letter" aria-hidden="true">
      {tileLetter(props.user?.name)}
    </span>
  );
}
