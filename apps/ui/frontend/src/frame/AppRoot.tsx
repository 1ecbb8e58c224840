import type { Api } from "../api";
import type { PageKind } from "../pages";

export function AppRoot(props: { api: Api; page: PageKind }) {
  void props;
  return <div className="app">Tulmo</div>;
}
