// The read view's sections and fonts, each row with its own copy button.
import { Button, IconButton } from '../widgets';
import { copyAllText, rowText, type ReadView } from './readView';
import { propText } from './texts';

export interface ReadViewPanelProps {
  view: ReadView;
  copy(text: string): void;
}

export function ReadViewPanel({ view, copy }: ReadViewPanelProps) {
  return (
    <div className="osmira-properties-read">
      {view.sections.map((section) => (
        <section key={section.key} className="osmira-properties-section" aria-label={section.title}>
          <h3>{section.title}</h3>
          <dl>
            {section.rows.map((row) => (
              <div key={row.key} className="osmira-properties-row" data-row={row.key}>
                <dt>{row.label}</dt>
                <dd>{row.value}</dd>
                <IconButton icon="file" label={propText('copy', { label: row.label })} onPress={() => copy(rowText(row))} />
              </div>
            ))}
          </dl>
          {section.note && <p className="paper-field-help">{section.note}</p>}
        </section>
      ))}
      <section className="osmira-properties-section" aria-label={propText('section.fonts')}>
        <h3>{propText('section.fonts')}</h3>
        {view.fonts.length === 0 ? (
          <p>{propText('noFonts')}</p>
        ) : (
          <table className="osmira-properties-fonts">
            <thead>
              <tr>
                <th>{propText('font.name')}</th>
                <th>{propText('font.type')}</th>
                <th>{propText('font.storage')}</th>
              </tr>
            </thead>
            <tbody>
              {view.fonts.map((font, at) => (
                <tr key={at}>
                  <td>{font.name}</td>
                  <td>{font.type}</td>
                  <td>{font.storage}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      <Button onPress={() => copy(copyAllText(view))}>{propText('copyAll')}</Button>
    </div>
  );
}
