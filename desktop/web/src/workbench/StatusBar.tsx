// The bottom line: the selected run's state on the left, the build type,
// configuration, control server address and the maker's link on the right.

import { cmd } from '../bridge';
import { formatUptime } from '../common/format';
import { SITE_URL } from '../settings';
import { BUILD_TYPE_LABELS, STATUS_LABELS, T } from '../texts';
import type { ProjectView, RunConfig } from '../types';

export interface StatusBarState {
  selected: ProjectView | null;
  selectedConfig: RunConfig | null;
  serverPort: number | null;
}

export function StatusBar({ s, report }: { s: StatusBarState; report: (e: unknown) => void }) {
  const p = s.selected;
  const run = p?.run ?? null;
  return (
    <footer className="statusbar">
      <div className="sb-group">
        {run ? (
          <>
            <span className={'sb-item state ' + run.status}>
              <span className={'dot ' + run.status} />
              {STATUS_LABELS[run.status]}
            </span>
            {run.pid !== null && <span className="sb-item">{T.pid(run.pid)}</span>}
            {run.uptimeSeconds > 0 && <span className="sb-item">{formatUptime(run.uptimeSeconds)}</span>}
            {run.exitCode !== null && <span className="sb-item">{T.exitCode(run.exitCode)}</span>}
          </>
        ) : (
          <span className="sb-item">{T.ready}</span>
        )}
      </div>
      <div className="sb-group sb-trailing">
        <div className="sb-group">
          {p && <span className="sb-item">{BUILD_TYPE_LABELS[p.buildType]}</span>}
          {s.selectedConfig && (
            <span className="sb-item sb-config" title={s.selectedConfig.name}>
              {s.selectedConfig.name}
            </span>
          )}
          <span className="sb-item sb-port">{s.serverPort !== null ? T.port(s.serverPort) : T.cliNotReady}</span>
        </div>
        <button type="button" className="sb-brand" title={T.makerTitle} onClick={() => cmd.openSite(SITE_URL).catch(report)}>
          {T.makerName}
        </button>
      </div>
    </footer>
  );
}
