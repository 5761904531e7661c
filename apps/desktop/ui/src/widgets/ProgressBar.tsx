// A labelled bar of how much is done, or that something is under way.
import { Label, ProgressBar as AriaProgressBar } from 'react-aria-components';

export interface ProgressBarProps {
  label: string;
  // From 0 to 1; absent while the amount is unknown.
  value?: number;
}

export function ProgressBar({ label, value }: ProgressBarProps) {
  return (
    <AriaProgressBar
      className="paper-progress"
      {...(value === undefined ? { isIndeterminate: true } : { value: Math.round(value * 100) })}
    >
      {({ percentage }) => (
        <>
          <Label className="paper-field-label">{label}</Label>
          <div className="paper-progress-track">
            <div className="paper-progress-fill" style={{ width: `${percentage ?? 100}%` }} />
          </div>
        </>
      )}
    </AriaProgressBar>
  );
}
