// Make landscape and Make portrait: the target pages not yet so turned a quarter.
import { textFor } from '../../frame/texts';
import type { OrganiseController } from '../controller';
import type { OrganisePage } from '../pages';
import { toTurn } from './crop';

// The selected pages in page order, or every page without a selection.
export function targetPositions(controller: OrganiseController, pages: readonly OrganisePage[]): number[] {
  const chosen = controller.selectedPositions();
  return chosen.length > 0 ? chosen : pages.map((_page, at) => at);
}

export function orient(controller: OrganiseController, pages: readonly OrganisePage[], orientation: 'landscape' | 'portrait'): Promise<boolean> {
  const targets = targetPositions(controller, pages);
  const turning = new Set(toTurn(targets.map((at) => pages[at]!), orientation).map((page) => page.id));
  const positions = targets.filter((at) => turning.has(pages[at]!.id));
  if (positions.length === 0) {
    controller.say(textFor(`organise.orientation.already.${orientation}`));
    return Promise.resolve(false);
  }
  return controller.edit({
    ops: [{ op: 'setOrientation', args: { pages: positions.map((at) => pages[at]!.id), orientation, method: 'rotate' } }],
    label: controller.labelled(`organise.orientation.${orientation}`, positions),
    result: controller.labelled('organise.orientation.done', positions),
    pages: positions,
  });
}
