// A pack's picture: its cover, or the first letter of its name on a hue of
// its id when there is none or it fails to load.

import { useEffect, useState } from "react";

import type { Api } from "../api";
import { packHue, tileLetter } from "./model";
import { coverUrl } from "./packs";

let siteAsked: Promise<string | null> | null = null;

// The maker's site address, asked of the shell once.
export function siteUrl(api: Api): Promise<string | null> {
  siteAsked ??= api.invoke<unknown>("site_url").then(
    (v) => (typeof v === "string" && v !== "" ? v : null),
    () => null,
  );
  return siteAsked;
}

export function useSiteUrl(api: Api): string | null {
  const [site, setSite] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void siteUrl(api).then((s) => live && setSite(s));
    return () => {
      live = false;
    };
  }, [api]);
  return site;
}

export function PackTile(props: { id: string; name: string; src: string | null; size: number }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [props.src]);
  const style = { width: props.size, height: props.size, fontSize: Math.round(props.size * 0.45) };
  if (props.src && !failed)
    return <img className="pack-tile" src={props.src} alt="" style={style} onError={() => setFailed(true)} />;
  return (
    <span
      className="pack-tile letter"
      aria-hidden="true"
      style={{ ...style, background: `hsl(${packHue(props.id)} 45% 42%)` }}
    >
      {tileLetter(props.name)}
    </span>
  );
}

export function PackCover(props: { api: Api; id: string; name: string; cover: string | null; size: number }) {
  const site = useSiteUrl(props.api);
  return <PackTile id={props.id} name={props.name} src={coverUrl(site, props.cover)} size={props.size} />;
}
