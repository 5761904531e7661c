// The choice of a page appearance, wherever the front end offers it.
import { Label, Radio, RadioGroup, Text } from '../widgets/aria';
import { kPageAppearances, type PageAppearance } from './preferences';
import { textFor } from './texts';

export function isPageAppearance(value: unknown): value is PageAppearance {
  return typeof value === 'string' && (kPageAppearances as readonly string[]).includes(value);
}

export interface PageAppearanceFieldsProps {
  value: PageAppearance;
  onChange(value: PageAppearance): void;
}

export function PageAppearanceFields({ value, onChange }: PageAppearanceFieldsProps) {
  return (
    <div className="paper-page-appearance-fields">
      <Label className="paper-field-label" aria-hidden="true">
        {textFor('settings.pageAppearance')}
      </Label>
      <RadioGroup
        className="paper-radio-group"
        aria-label={textFor('settings.pageAppearance')}
        value={value}
        onChange={(next) => isPageAppearance(next) && onChange(next)}
      >
        {kPageAppearances.map((appearance) => (
          <Radio key={appearance} className="paper-radio" value={appearance}>
            {textFor(`appearance.${appearance}`)}
          </Radio>
        ))}
      </RadioGroup>
      <Text className="paper-field-help">{textFor('settings.pageAppearance.help')}</Text>
    </div>
  );
}

