// The network activity indicator, first in the status bar, and its panel in the
// inspector: what the program sent in this run, and why.
import { textFor } from '../frame/texts';
import { StatusButton } from '../frame/statusbar';
import { Button } from '../widgets';
import { formatSize, indicatorText, noteKey, purposeLine, summaryText, useNetworkActivity, type Flags, type NetworkActivity } from './activity';
import './network.css';

export function NetworkIndicator({ store, open, onToggle }: { store: NetworkActivity; open: boolean; onToggle(): void }) {
  const log = useNetworkActivity(store);
  return (
    <StatusButton icon="network-shield" onPress={onToggle} expanded={open}>
      {indicatorText(log.entries.length)}
    </StatusButton>
  );
}

export interface NetworkPanelProps {
  store: NetworkActivity;
  flags: Flags;
  onCopy(): void;
}

export function NetworkPanel({ store, flags, onCopy }: NetworkPanelProps) {
  const { entries } = useNetworkActivity(store);
  const none = entries.length === 0;
  return (
    <div className="network-panel">
      <p className="network-summary">
        <span className="network-count">{entries.length}</span> {summaryText(entries.length)}
      </p>
      <p>{textFor(none ? 'network.session.verdict.none' : 'network.session.verdict.app')}</p>
      <p>
        <span className="paper-badge" data-tone={none ? 'positive' : 'accent'}>
          {textFor(none ? 'network.session.badge.none' : 'network.session.badge.app')}
        </span>
      </p>
      {none && <p className="network-note">{textFor(noteKey(flags))}</p>}
      {!none && (
        <table className="network-table">
          <caption>{textFor('network.session.table.title')}</caption>
          <thead>
            <tr>
              <th scope="col">{textFor('network.column.origin')}</th>
              <th scope="col">{textFor('network.session.column.size')}</th>
            </tr>
          </thead>
          <tbody>
            {entries.map((entry, at) => (
              <tr key={at}>
                <th scope="row">
                  <span className="network-host">{entry.host}</span>
                  <span className="network-purpose">{purposeLine(entry)}</span>
                </th>
                <td>{formatSize(entry.bytes)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <section aria-labelledby="network-records-title">
        <h3 className="network-records-title" id="network-records-title">
          {textFor('network.session.records.title')}
        </h3>
        <p className="paper-field-help">{textFor('network.session.records.direct')}</p>
      </section>
      <div>
        <Button onPress={onCopy}>{textFor('network.copy')}</Button>
      </div>
    </div>
  );
}
