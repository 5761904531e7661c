// The report as the program would send it, with what it leaves out. Shared by the
// crash question and the recovery dialog.
import { textFor } from '../frame/texts';
import { Icon } from '../frame/icons';
import { Button } from '../widgets';
import './crash.css';

const kLeftOut = ['crash.noPaths', 'crash.noContent', 'crash.noUpdateId'] as const;

export interface ReportViewProps {
  report: string;
  onBack(): void;
}

export function ReportView({ report, onBack }: ReportViewProps) {
  return (
    <div className="crash-report-view">
      <Button variant="ghost" onPress={onBack} autoFocus>
        <Icon name="back" />
        {textFor('crash.back')}
      </Button>
      <ul className="crash-badges" aria-label={textFor('crash.leavesOut')}>
        {kLeftOut.map((key) => (
          <li key={key} className="crash-badge" data-tone="positive">
            <Icon name="check" />
            {textFor(key)}
          </li>
        ))}
      </ul>
      {/* Focusable, so that a keyboard can scroll a long report. */}
      <pre className="crash-report-text" tabIndex={0} role="region" aria-label={textFor('crash.report')}>
        {report}
      </pre>
      <p className="paper-field-help">{textFor('crash.reportId')}</p>
    </div>
  );
}
