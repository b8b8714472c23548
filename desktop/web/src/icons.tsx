// The product mark and the small drawings of the main screen, in the current
// text colour and hidden from assistive technology.

const hidden = { 'aria-hidden': true, focusable: false } as const;

export function Logo({ height = 22 }: { height?: number }) {
  const width = Math.round((height * 212) / 184);
  return (
    <svg className="logo" width={width} height={height} viewBox="0 0 212 184" {...hidden}>
      <rect x="8" y="8" width="196" height="168" rx="26" fill="none" stroke="currentColor" strokeWidth="16" />
      <path
        d="M74 47L130 93L74 139"
        fill="none"
        stroke="currentColor"
        strokeWidth="16"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

function Icon({ size, className, children }: { size: number; className?: string; children: React.ReactNode }) {
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 16 16" {...hidden}>
      {children}
    </svg>
  );
}

const line = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.2, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

export const CaretIcon = ({ open }: { open?: boolean }) => (
  <Icon size={12} className={'caret' + (open ? ' open' : '')}>
    <path d="M4 6l4 4 4-4" {...line} strokeWidth={1.5} />
  </Icon>
);

export const ChevronIcon = ({ open }: { open?: boolean }) => (
  <Icon size={14} className={'chevron' + (open ? ' open' : '')}>
    <path d="M6 4l4 4-4 4" {...line} strokeWidth={1.4} />
  </Icon>
);

export const NewGroupIcon = () => (
  <Icon size={18}>
    <path d="M1.8 3.6h4l1.4 1.5h7v7.5a.9.9 0 0 1-.9.9H2.7a.9.9 0 0 1-.9-.9z" {...line} />
  </Icon>
);

export const MoreIcon = () => (
  <Icon size={20}>
    <circle cx="3.5" cy="8" r="1.1" fill="currentColor" />
    <circle cx="8" cy="8" r="1.1" fill="currentColor" />
    <circle cx="12.5" cy="8" r="1.1" fill="currentColor" />
  </Icon>
);

export const SidebarIcon = () => (
  <Icon size={20}>
    <rect x="2" y="3" width="12" height="10" rx="1.5" {...line} />
    <path d="M5.5 3v10" {...line} />
  </Icon>
);

export const SettingsIcon = () => (
  <Icon size={20}>
    <path
      d="M8 1.8l1.1.3.3 1.5 1.2.7 1.4-.6.8.8-.6 1.4.7 1.2 1.5.3.3 1.1-.3 1.1-1.5.3-.7 1.2.6 1.4-.8.8-1.4-.6-1.2.7-.3 1.5-1.1.3-1.1-.3-.3-1.5-1.2-.7-1.4.6-.8-.8.6-1.4-.7-1.2-1.5-.3L1.8 8l.3-1.1 1.5-.3.7-1.2-.6-1.4.8-.8 1.4.6 1.2-.7.3-1.5z"
      {...line}
      strokeWidth={1}
    />
    <circle cx="8" cy="8" r="2.2" {...line} strokeWidth={1} />
  </Icon>
);

export const AddIcon = () => (
  <Icon size={20}>
    <path d="M8 3v10M3 8h10" {...line} />
  </Icon>
);

export const StartIcon = () => (
  <Icon size={16}>
    <path d="M5 3.2v9.6L12.6 8z" fill="currentColor" />
  </Icon>
);

export const StopIcon = () => (
  <Icon size={16}>
    <rect x="4" y="4" width="8" height="8" rx="1.5" fill="currentColor" />
  </Icon>
);

export const RestartIcon = () => (
  <Icon size={16}>
    <path d="M12.5 8a4.5 4.5 0 1 1-1.3-3.2" {...line} strokeWidth={1.4} />
    <path d="M11.6 2.4v2.6H9" {...line} strokeWidth={1.4} />
  </Icon>
);

// The dialogs: the 20 px close cross of their headers and the folder
// outline of the path pickers.

export function CloseIcon() {
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" focusable="false">
      <path d="M5.5 5.5l9 9M14.5 5.5l-9 9" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" fill="none" />
    </svg>
  );
}

export function FolderIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <path
        d="M1.75 3.5h4.1l1.5 1.6h6.9v7.4a.9.9 0 0 1-.9.9H2.65a.9.9 0 0 1-.9-.9z"
        stroke="currentColor"
        strokeWidth="1.2"
        strokeLinejoin="round"
        fill="none"
      />
    </svg>
  );
}
