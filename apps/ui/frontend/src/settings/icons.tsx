// The panel's inline icons: one stroke drawing per group and action.

const kPaths: Readonly<Record<string, string>> = {
  play: "M6 4l10 6-10 6z",
  mic: "M10 3a2.5 2.5 0 0 1 2.5 2.5v4a2.5 2.5 0 0 1-5 0v-4A2.5 2.5 0 0 1 10 3zM5 9.5a5 5 0 0 0 10 0M10 14.5V17",
  record: "M10 4a6 6 0 1 0 0 12a6 6 0 1 0 0-12zM10 8a2 2 0 1 0 0 4a2 2 0 1 0 0-4z",
  keys: "M3 6h14v9H3zM6 9h1M9 9h1M12 9h1M6 12h8",
  mt: "M3 5h8M7 3v2M5 5c0 3 2 5 5 6M11 5c-1 3-3 5-6 6M11 17l3-7 3 7M12 15h4",
  stt: "M4 6h12M4 10h8M4 14h10",
  links: "M8 12l4-4M7 9l-2 2a3 3 0 0 0 4 4l2-2M13 11l2-2a3 3 0 0 0-4-4L9 7",
  backup: "M4 7h12v9H4zM3 4h14v3H3zM8 10h4",
  look: "M10 3a7 7 0 1 0 0 14a2 2 0 0 0 0-4a2 2 0 0 1 0-4h5a7 7 0 0 0-5-6z",
  setup: "M10 7a3 3 0 1 0 0 6a3 3 0 1 0 0-6zM10 2v3M10 15v3M2 10h3M15 10h3",
  download: "M10 3v10M6 9l4 4 4-4M4 16h12",
  upload: "M10 14V4M6 8l4-4 4 4M4 16h12",
  search: "M8.5 3a5.5 5.5 0 1 0 0 11a5.5 5.5 0 1 0 0-11zM13 13l4 4",
  close: "M5 5l10 10M15 5L5 15",
  both: "M4 10h4M12 10h4M10 4v12",
  speaker: "M4 8h3l4-3v10l-4-3H4zM14 7a4 4 0 0 1 0 6",
  apo: "M10 3a2.5 2.5 0 0 1 2.5 2.5v4a2.5 2.5 0 0 1-5 0v-4A2.5 2.5 0 0 1 10 3zM14 14l2 2 3-4",
  cable: "M4 6v4a6 6 0 0 0 12 0V6M7 6V3M13 6V3",
  copies: "M7 3h9v10H7zM4 7v10h9",
};

export function Icon(props: { name: string }) {
  return (
    <svg className="icon" width="18" height="18" viewBox="0 0 20 20" aria-hidden="true">
      <path
        d={kPaths[props.name] ?? ""}
        fill="none"
        stroke="currentColor"
        strokeWidth="1.6"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
