// Icons by name, drawn on a 24-unit grid with the current colour. An unknown name draws
// nothing, so a missing icon never shows as a broken box.
import type { ReactElement } from 'react';

const kPaths: Readonly<Record<string, ReactElement>> = {
  file: <path d="M6 2h8l5 5v15H6zM14 2v5h5" />,
  warning: <path d="M12 3 2 21h20zM12 10v5M12 18v.5" />,
  info: <path d="M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 11v6M12 7.5v.5" />,
  'chevron-up': <path d="m6 15 6-6 6 6" />,
  'chevron-down': <path d="m6 9 6 6 6-6" />,
  'chevron-right': <path d="m9 6 6 6-6 6" />,
  check: <path d="m5 12 5 5 9-10" />,
  back: <path d="M19 12H5M11 6l-6 6 6 6" />,
  close: <path d="M6 6l12 12M18 6 6 18" />,
  search: <path d="M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13zM15.5 15.5 20 20" />,
  settings: <path d="M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1" />,
  more: <path d="M5 12h.5M12 12h.5M19 12h.5" />,
  'network-shield': <path d="M12 2 4 5v6c0 5 3.4 9.3 8 11 4.6-1.7 8-6 8-11V5zM8 11h8M12 7v8" />,
  download: <path d="M12 3v12M7 10l5 5 5-5M4 19h16" />,
  printer: <path d="M7 9V3h10v6M7 17H4v-7h16v7h-3M7 14h10v7H7z" />,
  keyboard: <path d="M3 6h18v12H3zM7 10h.5M11 10h.5M15 10h.5M7 14h10" />,
  plus: <path d="M12 5v14M5 12h14" />,
  minus: <path d="M5 12h14" />,
  eraser: <path d="M7 21h13M4.5 15.5 14 6l5 5-9.5 9.5H7zM9 11l5 5" />,
  lock: <path d="M6 11h12v10H6zM8 11V7a4 4 0 0 1 8 0v4" />,
  'rotate-right': <path d="M20 4v5h-5M19.4 9A8 8 0 1 0 20 13" />,
  'rotate-left': <path d="M4 4v5h5M4.6 9A8 8 0 1 1 4 13" />,
  delete: <path d="M4 7h16M9 7V4h6v3M6 7l1 14h10l1-14M10 11v6M14 11v6" />,
  resize: <path d="M4 4h7M4 4v7M20 20h-7M20 20v-7M4 4l16 16" />,
  tag: <path d="M3 12V3h9l9 9-9 9zM7.5 7.5h.5" />,
  crop: <path d="M6 2v16h16M2 6h16v16" />,
  pages: <path d="M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z" />,
  copy: <path d="M8 8h12v12H8zM4 16V4h12" />,
  'insert-page': <path d="M6 2h8l5 5v15H6zM12 11v7M8.5 14.5h7" />,
  'move-to-page': <path d="M6 2h8l5 5v15H6zM9 14h7M13 11l3 3-3 3" />,
};

export interface IconProps {
  name: string;
  size?: number;
}

export function hasIcon(name: string): boolean {
  return Object.hasOwn(kPaths, name);
}

export function Icon({ name, size = 16 }: IconProps) {
  if (!hasIcon(name)) return null;
  return (
    <svg
      className="paper-icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {kPaths[name]}
    </svg>
  );
}
